// The X keymap's dangerous keys: taking their console-switch level out and putting it back.
#pragma once

#include <string>
#include <vector>

#include "common/fields.h"

namespace posix::escapes::x11 {

// One key as it was before it was made harmless: enough to put it back exactly.
struct SavedKey {
    unsigned keycode = 0;
    unsigned group_info = 0;         // number of groups and what out-of-range groups do
    unsigned width = 0;              // symbols per group
    std::vector<std::string> types;  // the key type of each group, by name
    std::vector<unsigned long> syms; // width symbols per group, group after group
};
inline bool operator==(const SavedKey& a, const SavedKey& b) {
    return same_fields<5>(a, b);
}

struct SavedKeymap {
    std::vector<SavedKey> keys;
    bool empty() const { return keys.empty(); }
};
inline bool operator==(const SavedKeymap& a, const SavedKeymap& b) {
    return same_fields<1>(a, b);
}

// Whether a saved key is one the toy's own change saves: F1 to F12 with the switch to their
// console, or BackSpace with the server's termination, and no other symbol. A state file that
// holds anything else was not written by the toy.
bool is_toy_change(const SavedKey& key);

// A text form of the saved keys, for the state file; parse returns false on damaged text.
std::string serialise(const SavedKeymap& saved);
bool parse(const std::string& text, SavedKeymap* saved);

// A connection of its own to an X display, used only for keymap changes.
class Keymap {
  public:
    Keymap() = default;
    ~Keymap();
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;

    // Connects (display_name null: $DISPLAY); false when there is no display or no XKB.
    bool connect(const char* display_name);
    void disconnect();
    bool connected() const { return display_ != nullptr; }
    // The display's name as the connection reports it.
    std::string display_name() const;

    // Makes every key whose symbols switch the console or end the server single-level.
    // Keys changed for the first time, or redefined since, are recorded in *saved. Returns
    // true when the keymap was changed.
    bool neutralise(SavedKeymap* saved);
    // Puts the saved keys back, each only where the key still holds exactly what neutralise
    // left there (a key the user redefined since stays as the user made it); false when the
    // keymap could not be read or written.
    bool restore(const SavedKeymap& saved);
    // Drains the connection's events; true when the keymap changed since the last call.
    // `sync`: first makes sure that everything the server sent so far has arrived.
    bool mapping_changed(bool sync = false);

  private:
    void* display_ = nullptr; // Display*, kept out of this header
    int xkb_event_ = -1;
};

} // namespace posix::escapes::x11
