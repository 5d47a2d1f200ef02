// GNOME's own console-switch and shortcut-restore bindings, cleared while the keyboard is held.
#pragma once

#include <string>
#include <vector>

// GIO's types, declared here so that users of this header need not include GIO.
typedef struct _GSettingsSchemaSource GSettingsSchemaSource;
typedef struct _GSettingsBackend GSettingsBackend;

namespace posix::desktop::gnome {

// One binding as it was before it was cleared.
struct SavedBinding {
    std::string key;
    bool was_default = true; // no user value: put back by resetting it
    std::string value;       // the user value in GVariant text form, when there was one
};

struct Saved {
    std::vector<SavedBinding> bindings;
    bool empty() const { return bindings.empty(); }
};

// Where the settings live. Null members: the session's own schemas and settings backend.
struct Store {
    GSettingsSchemaSource* schemas = nullptr;
    GSettingsBackend* backend = nullptr;
};

// The compositor's binding schema and the keys of it that are cleared.
extern const char* const kSchema;
const std::vector<std::string>& binding_keys();

bool schema_installed(const Store& store = {});
// Empties every writable binding not already recorded in *saved and records what it held.
// A missing schema or a locked key is left alone. True when something was changed.
bool clear(Saved* saved, const Store& store = {});
// Puts each saved binding back where it still holds the empty list, so that a change made by
// someone else meanwhile stays.
void restore(const Saved& saved, const Store& store = {});

} // namespace posix::desktop::gnome
