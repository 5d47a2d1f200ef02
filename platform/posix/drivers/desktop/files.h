// Small files the desktop part keeps or edits: read whole, written atomically.
#pragma once

#include <string>

namespace posix::desktop {

bool read_file(const std::string& path, std::string* text);
// Creates a directory and its missing parents, private to the user.
bool make_dirs(const std::string& dir);
// Writes through a temporary file in the same directory, flushed to the disk and renamed over
// the old one, so a crash leaves either the old file or the new one, never a torn one. The new
// file keeps the old one's mode when there was one, else it is private to the user.
bool write_file_atomically(const std::string& path, const std::string& text);

} // namespace posix::desktop
