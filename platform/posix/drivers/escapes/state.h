// The one owner of every temporary change to the desktop made while the keyboard is held.
#pragma once

#include <string>

#include "drivers/escapes/settings.h"
#include "drivers/escapes/x11_keymap.h"

namespace posix::escapes {

// Takes the console-switch and server-terminate keys out of the X keymap of `display` (null:
// $DISPLAY) and makes sure they come back: on give_back, at exit, on fatal signals, and through
// a watchdog process if this one is killed. The saved keys are also kept in the state file,
// so that a run that died with its watchdog is repaired by the next one. On a Wayland session
// of GNOME or KDE the desktop's own console-switch bindings are cleared the same way. Without
// `x_keymap` the X keymap is left alone (the window is not on X). False when there is neither
// an X display to change nor such a desktop.
bool take_away(const char* display, bool x_keymap = true);
// Puts everything back exactly as it was before take_away.
void give_back();
bool taken_away();
// Takes the keys out again after the desktop loaded a new keymap, and ends the process when a
// signal asked for it (end_if_asked). Cheap; call it often.
// `told`: another connection to the server was just told of a mapping change; its notice on
// the keymap's own connection is then waited for, not only looked for.
void poll(bool told = false);

// Ending on a signal. SIGTERM, SIGINT, SIGHUP and SIGQUIT only ask: their handler marks the
// request and makes end_request_fd() readable, and the main loop's next poll() (or a call of
// end_if_asked) puts everything back and lets the signal end the process. A loop that does
// not come to it within a second, and a fault, have the watchdog (or a fresh process) put
// the desktop back instead, from the handler. Waits for input include end_request_fd().
int end_request_fd();
void end_if_asked();

// The state file: $XDG_STATE_HOME/bonkaboo/desktop-state, or under ~/.local/state (the home
// from $HOME or the password database); "" when there is no home.
std::string state_file_path();

// What the state file holds: who made the changes, where, and what to put back.
struct State {
    long pid = 0;
    std::string display;
    x11::SavedKeymap keymap;
    settings::Saved settings;
    bool empty() const { return keymap.empty() && settings.empty(); }
};
inline bool operator==(const State& a, const State& b) {
    return same_fields<4>(a, b);
}
std::string format_state(const State& state);
// False for a file that is not a state file or is damaged. Entries that are not changes the
// toy makes (other keys, other settings, another file than the user's kxkbrc) are left out;
// *ignored then says so.
bool parse_state(const std::string& text, State* state, bool* ignored = nullptr);
// Removes the state file when process `pid` wrote it.
void remove_state_file_of(const std::string& path, long pid);

} // namespace posix::escapes
