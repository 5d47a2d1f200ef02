// The desktop state file's one escape: every text one word, and files of earlier releases read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "drivers/escapes/kde_keys.h"
#include "drivers/escapes/state.h"
#include "drivers/escapes/word.h"

namespace {

using posix::escapes::escape_word;
using posix::escapes::unescape_word;

TEST(StateFileWord, EveryTextIsOneWordAndComesBack) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) {
        every_byte += static_cast<char>(c);
    }
    const struct {
        std::string text;
        const char* word; // as it is written; null where only the round trip is checked
    } cases[] = {
        {"CTRL+ALT", "CTRL+ALT"},
        {"", "%"},
        {"%", "%25"},
        {"a type with spaces and 100%", "a%20type%20with%20spaces%20and%20100%25"},
        {"tab\tline\nend\x7f", "tab%09line%0Aend%7F"},
        {"Zo\xc3\xab", "Zo%C3%AB"},
        {"['<Super>F1', '<Primary><Alt>F1']", "['<Super>F1',%20'<Primary><Alt>F1']"},
        {every_byte, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word ? c.word : "every byte");
        const std::string word = escape_word(c.text);
        if (c.word) {
            EXPECT_EQ(c.word, word);
        }
        ASSERT_FALSE(word.empty());
        for (unsigned char b : word) {
            EXPECT_TRUE(b > ' ' && b < 0x7F) << "byte " << int(b) << " in a word";
        }
        std::string back = "untouched";
        ASSERT_TRUE(unescape_word(word, &back));
        EXPECT_EQ(c.text, back);
    }
}

TEST(StateFileWord, HexOfEitherCaseIsReadAndBrokenEscapesAreNot) {
    const struct {
        const char* word;
        std::optional<std::string> text; // nullopt: refused
    } cases[] = {
        {"Zo%c3%ab", "Zo\xc3\xab"}, // as earlier releases wrote the settings' lines
        {"Zo%C3%AB", "Zo\xc3\xab"}, {"Zo%c3%AB", "Zo\xc3\xab"},
        {"%7f%7F", "\x7f\x7f"},     {"%", ""},
        {"a%", std::nullopt},       {"%4", std::nullopt},
        {"%g0", std::nullopt},      {"%0g", std::nullopt},
        {"%-1", std::nullopt},      {"%+f", std::nullopt},
        {"%%41", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::string text;
        const bool ok = unescape_word(c.word, &text);
        EXPECT_EQ(c.text.has_value(), ok);
        if (c.text && ok) {
            EXPECT_EQ(*c.text, text);
        }
    }
}

// A state file as the previous release wrote it (upper-case hex in the keymap's lines,
// lower-case in the settings' lines) is read whole, so that a run of it that died is still
// put right by this one.
TEST(StateFileWord, AFileOfThePreviousReleaseStillReads) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> old_config =
        config ? std::optional<std::string>(config) : std::nullopt;
    setenv("XDG_CONFIG_HOME", "/nonexistent/Zo\xc3\xab config", 1);
    const std::string text = "bonkaboo desktop state 1\n"
                             "pid 7\n"
                             "display :3\n"
                             "key 67 1 5 1 CTRL%20ALT%C3%AB 5 ffbe ffbe ffbe ffbe 1008fe01\n"
                             "kxkb path /nonexistent/Zo%c3%ab%20config/kxkbrc existed 1 group 0 "
                             "newline 0 blank 0\n"
                             "kxkb-line options 1 =Options=caps:none,%20x%c3%ab "
                             "=Options=caps:none,%20x%c3%ab,srvrkeys:none\n"
                             "kxkb-line reset 0 - -\n";
    posix::escapes::State state;
    bool ignored = true;
    const bool parsed = posix::escapes::parse_state(text, &state, &ignored);
    const std::string own = posix::escapes::kde::kxkbrc_path();
    old_config ? setenv("XDG_CONFIG_HOME", old_config->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(ignored);
    ASSERT_EQ(1u, state.keymap.keys.size());
    EXPECT_EQ(std::vector<std::string>{"CTRL ALT\xc3\xab"}, state.keymap.keys[0].types);
    const auto& kde = state.settings.kde;
    EXPECT_EQ(own, kde.path);
    EXPECT_TRUE(kde.options_changed);
    EXPECT_EQ("Options=caps:none, x\xc3\xab", kde.options_before.value_or("(none)"));
    EXPECT_EQ("Options=caps:none, x\xc3\xab,srvrkeys:none", kde.options_after.value_or("(none)"));
    // Written again, it is in this release's one form, and reads back the same.
    const std::string again = posix::escapes::format_state(state);
    EXPECT_NE(std::string::npos, again.find("kxkb path /nonexistent/Zo%C3%AB%20config/kxkbrc"))
        << again;
}

} // namespace
