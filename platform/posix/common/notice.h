// One-line notices to the adult on standard error, each said at most once per run.
#pragma once

namespace posix {

// Writes "bonkaboo: <text>" as one line on standard error, the first time `key` is given;
// later calls with the same key say nothing. Returns whether it wrote. Never pass what the
// child typed: the program keeps no record of keys.
bool notice_once(const char* key, const char* text);

} // namespace posix
