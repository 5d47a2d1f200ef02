// Where the hive files live, and loading and saving them safely.
#pragma once

#include <functional>
#include <string>

#include <windows.h>

#include "advapi32/hive.h"

namespace posix::reg {

enum class HiveId { Machine, User };

// The predefined key whose sections a hive file holds.
const char* root_name(HiveId id);

// The hive's directory and file: $BONKABOO_PREFIX, else $XDG_DATA_HOME/bonkaboo, else
// ~/.local/share/bonkaboo. False when there is no home to put it in.
bool hive_location(HiveId id, std::string& dir, std::string& file);

enum class LoadStatus { Ok, Missing, Damaged, TooLarge, Unreadable, IoError };
// The text a hive was read from, so that a save can change only what it changes.
struct LoadedText {
    std::string text; // as UTF-8
    hive::Encoding encoding = hive::Encoding::Utf8;
    hive::SourceMap map;
};
// Reads a hive file. For a damaged one, *why (when given) says what is wrong and on which line,
// where the parser could tell.
LoadStatus load_hive(const std::string& file, hive::Tree& tree, LoadedText* loaded = nullptr,
                     std::string* why = nullptr);

// Whether the user may write the hive: the file itself (through a link), when it exists, and
// the directory it is in (the nearest one that exists). A file without any write permission
// bit is read-only even for root, like a file marked read-only.
bool may_write(HiveId id);

// Re-reads the hive under its lock, lets `change` edit the tree and, when it reports a
// change, replaces the file atomically. Returns `change`'s result or an ERROR_ code; on any
// failure the file is left as it was.
LONG update_hive(HiveId id, const std::function<LONG(hive::Tree&, bool& changed)>& change);

} // namespace posix::reg
