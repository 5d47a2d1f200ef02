// One word of the desktop state file: how any text is kept in it without spaces.
#pragma once

#include <string>

namespace posix::escapes {

// Spaces, '%', control bytes and bytes outside ASCII as %XX (upper-case hex); the empty text
// as a lone "%", so that every text is one word.
std::string escape_word(const std::string& text);
// The text of a word escape_word wrote. Hex digits of either case are read, as earlier
// releases wrote lower-case ones in some lines. False for a '%' without two hex digits.
bool unescape_word(const std::string& word, std::string* text);

} // namespace posix::escapes
