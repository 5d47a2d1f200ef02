// The desktop driver's state file: what it records of the keymap, and what it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <optional>
#include <string>

#include "drivers/escapes/state.h"
#include "support/escapes_state_print.h"

namespace {

using posix::escapes::format_state;
using posix::escapes::parse_state;
using posix::escapes::State;
using posix::escapes::x11::SavedKey;

// Two keys chosen to cover the harder parts of the format: one has a single group with five
// levels, the other has two groups and a type name holding spaces and a percent sign, which must
// be escaped because fields are separated by spaces. Both carry symbols that the parser accepts as
// the program's own changes; otherwise the round trip would lose a key.
State Sample() {
    State s;
    s.pid = 4242;
    s.display = ":57.0";
    SavedKey f1;
    f1.keycode = 67;
    f1.group_info = 1;
    f1.width = 5;
    f1.types = {"CTRL+ALT"};
    // One group times width 5 gives five symbols.
    f1.syms = {0xffbe, 0xffbe, 0xffbe, 0xffbe, 0x1008fe01};
    SavedKey two_groups;
    two_groups.keycode = 255;
    two_groups.group_info = 0x82; // two groups, out-of-range groups redirected
    two_groups.width = 2;
    two_groups.types = {"a type with spaces and 100%", "TWO_LEVEL"};
    // Stored group after group: 2 groups times width 2 gives four symbols, so the first pair is
    // group one and the last pair group two. The final 0 is an empty level and has to be written
    // out too, or the count would no longer match.
    two_groups.syms = {0xffc9, 0x1008fe0c, 0xffc9, 0}; // F12 and its console in one group
    s.keymap.keys = {f1, two_groups};
    return s;
}

TEST(DesktopStateFile, WhatIsWrittenIsReadBackExactly) {
    const State want = Sample();
    State got;
    ASSERT_TRUE(parse_state(format_state(want), &got));
    EXPECT_EQ(want, got);
}

// A damaged file is refused as a whole, and what the caller had is left as it was.
TEST(DesktopStateFile, DamagedFilesAreRefused) {
    const std::string good = format_state(Sample());
    // Valid by itself, as the end of this test checks, so in the rows built on it the added line
    // alone causes the refusal.
    const std::string header = "bonkaboo desktop state 1\npid 7\ndisplay :1\n";
    // A key line reads: keycode, group info, width, number of types, the type names, number of
    // symbols, then the symbols in hex. In "67 1 5 1 CTRL+ALT 5 ..." one type of width 5 calls for
    // exactly five symbols.
    const std::string damaged[] = {
        "",
        "something else entirely\n",
        good.substr(0, good.size() / 2),
        "bonkaboo desktop state 2\npid 7\ndisplay :1\n",
        "bonkaboo desktop state 1\npid seven\ndisplay :1\n",
        "bonkaboo desktop state 1\npid -3\ndisplay :1\n",
        "bonkaboo desktop state 1\ndisplay :1\npid 7\n",
        header + "key 67 1 5 1 CTRL+ALT 5 ffbe ffbe ffbe ffbe\n",         // a symbol short
        header + "key 67 1 5 1 CTRL+ALT 4 ffbe ffbe ffbe ffbe\n",         // count != width
        header + "key 67 1 5 1 CTRL+ALT 5 ffbe ffbe ffbe ffbe 1 extra\n", // trailing word
        header + "key 300 1 1 1 ONE_LEVEL 1 ffbe\n",                      // no such keycode
        header + "key 67 1 1 9 A B C D E F G H I 9 1 2 3 4 5 6 7 8 9\n",  // too many groups
        header + "key 67 1 1 1 bad%4 1 ffbe\n",                           // broken escape
        header + "lock 67\n",
    };
    for (const std::string& text : damaged) {
        // Starts out filled rather than empty, so that a parser which clears or half fills its
        // output before failing is caught by the comparison below.
        State kept = Sample();
        EXPECT_FALSE(parse_state(text, &kept)) << text;
        EXPECT_EQ(Sample(), kept) << text;
    }
    State none;
    EXPECT_TRUE(parse_state(header, &none)) << "nothing saved is a valid state";
    EXPECT_TRUE(none.keymap.empty());
}

// A well-formed file may still name changes the program never makes; those are left out, so
// that a planted file cannot redefine keys.
TEST(DesktopStateFile, KeysTheProgramNeverChangesAreLeftOut) {
    const std::string header = "bonkaboo desktop state 1\npid 7\ndisplay :1\n";
    // The accepted form for F1: its plain symbol on four levels and its own console, 1008fe01, on
    // the fifth.
    const std::string f1 = "key 67 1 5 1 CTRL+ALT 5 ffbe ffbe ffbe ffbe 1008fe01\n";
    const struct {
        const char* what;
        std::string line;
    } planted[] = {
        {"'a' made to type 'q'", "key 38 1 2 1 ALPHABETIC 2 71 51\n"},
        {"F1 made to end the server", "key 67 1 5 1 CTRL+ALT 5 ffbe ffbe ffbe ffbe fed5\n"},
        {"F1 made to switch to another console", "key 67 1 2 1 TWO_LEVEL 2 ffbe 1008fe02\n"},
        {"F1 given another symbol too", "key 67 1 3 1 THREE 3 ffbe 61 1008fe01\n"},
        {"the server's end on Return", "key 36 1 5 1 CTRL+ALT 5 ff0d ff0d 0 0 fed5\n"},
        {"F1 saved without its console", "key 67 1 1 1 ONE_LEVEL 1 ffbe\n"},
    };
    State only_f1;
    ASSERT_TRUE(parse_state(header + f1, &only_f1));
    // Without this check, a parser that dropped every key would still pass the comparisons below.
    ASSERT_EQ(1u, only_f1.keymap.keys.size());
    for (const auto& p : planted) {
        State got;
        // Starts as the opposite of the expected result, so the parser itself must set it. The
        // last case below starts from true for the same reason.
        bool ignored = false;
        ASSERT_TRUE(parse_state(header + f1 + p.line, &got, &ignored)) << p.what;
        EXPECT_TRUE(ignored) << p.what;
        // Several planted lines repeat keycode 67, so this also shows that a later line neither
        // replaces the good F1 entry nor adds a second one.
        EXPECT_EQ(only_f1, got) << p.what << ": only F1's own entry is kept";
    }
    State kept;
    bool ignored = true;
    // Same shape as the refused Return line: fed5 on the fifth level is accepted or dropped
    // depending on the key that carries it.
    const std::string backspace = "key 22 1 5 1 CTRL+ALT 5 ff08 ff08 0 0 fed5\n";
    ASSERT_TRUE(parse_state(header + f1 + backspace, &kept, &ignored));
    EXPECT_FALSE(ignored) << "the server's end on BackSpace is one of the program's changes";
    EXPECT_EQ(2u, kept.keymap.keys.size());
}

// Puts the environment back after each test, since the variables belong to the whole process and
// would leak into later tests.
class StatePath : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_STATE_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            // The value is copied because a later setenv may invalidate the pointer from getenv.
            // An empty optional means the variable was unset, which differs from set but empty.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StatePath, XdgStateHomeThenHome) {
    setenv("HOME", "/home/kid", 1);
    setenv("XDG_STATE_HOME", "/var/state", 1);
    EXPECT_EQ("/var/state/bonkaboo/desktop-state", posix::escapes::state_file_path());
    // A relative XDG_STATE_HOME is not a valid one.
    setenv("XDG_STATE_HOME", "state", 1);
    EXPECT_EQ("/home/kid/.local/state/bonkaboo/desktop-state", posix::escapes::state_file_path());
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ("/home/kid/.local/state/bonkaboo/desktop-state", posix::escapes::state_file_path());
    // Without HOME: the password database's home, never a shared directory.
    unsetenv("HOME");
    // Taken before the getpwuid call below, whose result may sit in static storage that another
    // lookup overwrites.
    const std::string path = posix::escapes::state_file_path();
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(nullptr, pw);
    EXPECT_EQ(std::string(pw->pw_dir) + "/.local/state/bonkaboo/desktop-state", path);
}

} // namespace
