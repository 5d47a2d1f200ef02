// Small files the desktop part keeps or edits: read whole, written atomically.
#pragma once

#include <string>

namespace posix::desktop {

bool read_file(const std::string& path, std::string* text);

// What read_own_file found.
enum class OwnFile { Read, Missing, Refused };
// Reads a file the program keeps for itself, trusting it only as far as it must: a regular
// file (a link, a FIFO or a device is refused without blocking on it), owned by this user,
// writable by nobody else, and at most max_bytes long. On Refused, *why says what was wrong.
OwnFile read_own_file(const std::string& path, size_t max_bytes, std::string* text,
                      std::string* why);
// Moves a file aside as path + ".damaged", or ".damaged.2" and on when that name is taken, so
// that no earlier one is overwritten. Returns the new name, or "" when it could not be moved.
std::string set_aside(const std::string& path);
// The user's home: $HOME, else the password database's; "" when there is none.
std::string home_directory();
// Creates a directory and its missing parents, private to the user.
bool make_dirs(const std::string& dir);
// Writes through a temporary file in the same directory, flushed to the disk and renamed over
// the old one, so a crash leaves either the old file or the new one, never a torn one. The new
// file keeps the old one's mode when there was one, else it is private to the user.
bool write_file_atomically(const std::string& path, const std::string& text);

} // namespace posix::desktop
