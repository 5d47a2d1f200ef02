// KDE's console-switch keys, taken off F1..F12 through the XKB options in kxkbrc while held.
#pragma once

#include <optional>
#include <string>

#include "common/fields.h"

namespace posix::escapes::kde {

// What was changed in which file: each key's line before (absent: nullopt) and as written.
struct Saved {
    std::string path;
    bool file_existed = false;
    bool group_added = false;   // there was no [Layout] group; ours is removed again
    bool newline_added = false; // the file's last line had no newline of its own
    bool blank_added = false;   // a blank line was put before the added group
    bool options_changed = false;
    std::optional<std::string> options_before, options_after;
    bool reset_changed = false;
    std::optional<std::string> reset_before, reset_after;
    bool empty() const { return path.empty(); }
};
inline bool operator==(const Saved& a, const Saved& b) {
    return same_fields<11>(a, b);
}

// $XDG_CONFIG_HOME/kxkbrc, or ~/.config/kxkbrc; "" when there is no home.
std::string kxkbrc_path();
// Whether `path` is that file (as named, or where its links lead): the only file the toy
// edits or puts back.
bool is_own_kxkbrc(const std::string& path);

// The edits on the file's text; every line they do not name is kept byte for byte.
// False when the options already keep the keys off (nothing to change).
bool neutralise_text(const std::string& text, std::string* out, Saved* saved);
// Puts back the lines recorded in `saved`, where they still read as written.
std::string restore_text(const std::string& text, const Saved& saved);

// Edits the user's kxkbrc and asks the compositor to reload it. True when changed.
bool take_away(Saved* saved);
void restore(const Saved& saved);
// Emits the keyboard-layout reload signal on the session bus; false without a bus.
bool emit_reload();

} // namespace posix::escapes::kde
