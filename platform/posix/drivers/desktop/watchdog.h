// A small process that puts the desktop back (X keymap, desktop settings) if this one dies
// while holding the keyboard.
#pragma once

#include <functional>
#include <string>

#include "drivers/desktop/x11_keymap.h"

namespace posix::desktop::watchdog {

// Starts a watchdog holding `saved`: when this process ends without dismissing it (even by
// SIGKILL), it restores the keys on `display`, has the desktop settings in `settings` (their
// state-file lines) put back, then calls `after_restore` (in the watchdog, so it may only do
// what a forked process can). Any earlier watchdog is dismissed first.
bool start(const std::string& display, const x11::SavedKeymap& saved, const std::string& settings,
           std::function<void()> after_restore = nullptr);
// Ends the watchdog without restoring: this process has put the keys back itself.
void dismiss();
bool running();
// Whether the watchdog is still there; one that died is forgotten, so that start() can put a
// new one in its place. Cheap: no wait.
bool alive();
// Asks the watchdog to restore now and waits a short while for it to confirm. Uses only
// async-signal-safe calls, for fatal-signal handlers. Returns true when it confirmed.
bool restore_now_from_signal();

} // namespace posix::desktop::watchdog
