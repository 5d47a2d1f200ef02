// A small process that puts the desktop back (X keymap, desktop settings) if this one dies
// while holding the keyboard.
#pragma once

#include "drivers/escapes/restorer.h"

namespace posix::escapes::watchdog {

// Starts a watchdog holding `restorer`: when this process ends without dismissing it (even by
// SIGKILL), the restorer puts the desktop back. Any earlier watchdog is dismissed first.
bool start(const Restorer& restorer);
// Ends the watchdog without restoring: this process has put the keys back itself.
void dismiss();
// Whether the watchdog is still there; one that died is forgotten, so that start() can put a
// new one in its place. Cheap: no wait.
bool alive();
// Asks the watchdog to restore now and waits up to `timeout_ms` for it to confirm. Uses only
// async-signal-safe calls, for signal handlers. Returns true when it confirmed.
bool restore_now_from_signal(int timeout_ms);

} // namespace posix::escapes::watchdog
