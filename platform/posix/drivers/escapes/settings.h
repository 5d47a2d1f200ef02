// The desktop's own key bindings (GNOME, KDE on Wayland) that keep the console-switch keys.
#pragma once

#include <string>
#include <vector>

#include "drivers/escapes/gnome_keys.h"
#include "drivers/escapes/gnome_permission.h"
#include "drivers/escapes/kde_keys.h"

namespace posix::escapes::settings {

enum class Session { other, gnome_wayland, kde_wayland };

// Which desktop's bindings apply, from the session's environment. Null means unset. Only a
// session that names its desktop is one: another compositor's session with GNOME's schemas
// installed is not GNOME's, and its settings are not for the toy to change.
Session which_session(const char* wayland_display, const char* session_type,
                      const char* current_desktop);
// The same for this process's environment.
Session current_session();

// Everything changed in the desktop's settings while the keyboard is held.
struct Saved {
    gnome::Saved gnome;
    gnome::SavedPermission permission; // GNOME's shortcut inhibition granted to the toy
    kde::Saved kde;
    bool empty() const { return gnome.empty() && permission.empty() && kde.empty(); }
};
inline bool operator==(const Saved& a, const Saved& b) {
    return same_fields<3>(a, b);
}

// Clears the bindings of `desktop`, adding what it changed to *saved. True when changed. On
// GNOME it also grants the toy's window the shortcut inhibition, so that the desktop does not
// ask (a modal question a child would answer); a store that refuses is said once on standard
// error, a session without one is left alone. `x_client`: the toy's window is on Xwayland,
// whose keymap GNOME's compositor makes: the console keys are then taken out of that too.
bool take_away(Session desktop, Saved* saved, bool x_client = false);
// Puts back everything in `saved`, whichever desktop it came from.
void restore(const Saved& saved);

// Lines for the state file, each beginning with a tag of its own, and their parser: true
// when `line` is one of ours (recorded in *saved), false for a line that is not ours.
std::string serialise(const Saved& saved);
bool is_settings_line(const std::string& line);
bool parse_line(const std::string& line, Saved* saved);

} // namespace posix::escapes::settings
