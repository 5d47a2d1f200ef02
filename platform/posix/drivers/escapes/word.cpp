// The state file's one escape, shared by the keymap's lines and the desktop settings' lines.
#include "drivers/escapes/word.h"

#include "common/hex.h"

namespace posix::escapes {

// The input is walked as unsigned char, so a byte such as 0xE9 compares above 0x7F and its high
// half indexes kHex within 0 to 15. "a b%" becomes "a%20b%25".
std::string escape_word(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    if (text.empty()) {
        return "%";
    }
    std::string out;
    for (unsigned char c : text) {
        if (c <= ' ' || c == '%' || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool unescape_word(const std::string& word, std::string* text) {
    text->clear();
    if (word == "%") {
        return true;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] != '%') {
            text->push_back(word[i]);
            continue;
        }
        // Both digits must lie inside the word: "%41" has size 3 and passes with i at 0, "%4"
        // fails. On a failure *text keeps what was decoded so far, so callers must go by the
        // result.
        if (i + 2 >= word.size()) {
            return false;
        }
        const int high = hex_digit(word[i + 1]), low = hex_digit(word[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        text->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

} // namespace posix::escapes
