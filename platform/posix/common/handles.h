// The handle table: every Win32 handle the layer hands out maps to one typed C++ object.
#pragma once

#include <cstdint>
#include <memory>

namespace posix {

enum class Kind : uint8_t { Window, DC, Brush, Pen, Font, Hook, Icon, Key, Resource };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
    void* handle = nullptr;
};

// Adds an object and returns its new handle (never a small integer, never reused soon).
void* handle_add(std::unique_ptr<Object> obj);
// The object behind a handle, or nullptr when the handle is stale or of another kind.
Object* handle_get(const void* h);
template <class T> T* handle_cast(const void* h, Kind k) {
    Object* o = handle_get(h);
    return (o && o->kind == k) ? static_cast<T*>(o) : nullptr;
}
// Destroys the object behind a handle; returns false for an unknown handle.
bool handle_remove(const void* h);
// Number of live objects of a kind.
size_t handle_count(Kind k);

} // namespace posix
