// GNOME's own console-switch and shortcut-restore bindings, cleared while the keyboard is held.
#pragma once

#include <string>
#include <vector>

#include "common/fields.h"

// GIO's types, declared here so that users of this header need not include GIO.
typedef struct _GSettingsSchemaSource GSettingsSchemaSource;
typedef struct _GSettingsBackend GSettingsBackend;

namespace posix::escapes::gnome {

// One binding as it was before it was cleared.
struct SavedBinding {
    std::string key;
    bool was_default = true; // no user value: put back by resetting it
    std::string value;       // the user value in GVariant text form, when there was one
};
inline bool operator==(const SavedBinding& a, const SavedBinding& b) {
    return same_fields<3>(a, b);
}

// The keymap option added to GNOME's input sources. Put back by taking it out of the list as
// it is then, so that options changed by someone else meanwhile stay.
struct SavedXkbOption {
    bool added = false;
    bool was_default = true; // no user value before: reset once the rest is the default again
};
inline bool operator==(const SavedXkbOption& a, const SavedXkbOption& b) {
    return same_fields<2>(a, b);
}

struct Saved {
    std::vector<SavedBinding> bindings;
    SavedXkbOption xkb_option;
    bool empty() const { return bindings.empty() && !xkb_option.added; }
};
inline bool operator==(const Saved& a, const Saved& b) {
    return same_fields<2>(a, b);
}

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
// someone else meanwhile stays; takes the keymap option out again.
void restore(const Saved& saved, const Store& store = {});

// The keymap GNOME's compositor makes (and gives Xwayland) from its input sources: the option
// that takes the console-switch and server keys out of it, which a client of Xwayland cannot
// take out for good (the compositor gives Xwayland its keymap again on every change).
extern const char* const kInputSourcesSchema;
extern const char* const kXkbOption; // "srvrkeys:none"
// Adds the option to xkb-options unless it is there, recording it in *saved. True when added.
bool add_xkb_option(Saved* saved, const Store& store = {});

// Whether GNOME's xwayland-grab-access-rules deny an X11 keyboard grab to the window class
// `name` (a rule starting with "!" that matches it); the compositor then keeps its shortcuts.
bool xwayland_grab_denied(const std::string& name, const Store& store = {});

} // namespace posix::escapes::gnome
