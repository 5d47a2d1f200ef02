// The handle table behind every HWND, HDC, HGDIOBJ, HHOOK and HKEY of the layer.
#include "common/handles.h"

#include <unordered_map>

namespace posix {
namespace {

struct Table {
    std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
    // Handles start high and step by four, like Windows handles: never 0, never a resource id.
    uintptr_t next = 0x10000;
};

Table& table() {
    static Table* t = new Table; // outlives every static destructor that may still free handles
    return *t;
}

} // namespace

void* handle_add(std::unique_ptr<Object> obj) {
    Table& t = table();
    uintptr_t value = t.next;
    t.next += 4;
    if (t.next >= 0x7FFF0000u) {
        t.next = 0x10000;
    }
    while (t.objects.count(value)) {
        value = t.next;
        t.next += 4;
    }
    void* h = reinterpret_cast<void*>(value);
    obj->handle = h;
    t.objects.emplace(value, std::move(obj));
    return h;
}

Object* handle_get(const void* h) {
    Table& t = table();
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    return it == t.objects.end() ? nullptr : it->second.get();
}

bool handle_remove(const void* h) {
    Table& t = table();
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) {
        return false;
    }
    std::unique_ptr<Object> doomed = std::move(it->second);
    t.objects.erase(it);
    return true; // doomed is destroyed here, after the table is consistent again
}

size_t handle_count(Kind k) {
    size_t n = 0;
    for (auto& [value, obj] : table().objects) {
        (void)value;
        if (obj->kind == k) {
            ++n;
        }
    }
    return n;
}

} // namespace posix
