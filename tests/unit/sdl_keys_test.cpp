// The desktop driver's key table: virtual-key codes, scan codes and extended flags.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "drivers/sdl/keys.h"
#include "testing/input_seam.h"
#include "testing/seam.h"

namespace {

using posix::sdl::KeyCode;
using posix::sdl::kUnassignedVk;
using posix::sdl::translate_key;

struct KeyCase {
    const char* name;
    SDL_Scancode sc;
    SDL_Keycode sym;
    Uint16 mod;
    UINT vk;
    UINT scan;
    bool extended;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, GivesTheWindowsCodes) {
    const KeyCase& c = GetParam();
    KeyCode k = translate_key(c.sc, c.sym, c.mod);
    EXPECT_EQ(c.vk, k.vk);
    EXPECT_EQ(c.scan, k.scan);
    EXPECT_EQ(c.extended, k.extended);
}

constexpr Uint16 kNum = KMOD_NUM;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{"A", SDL_SCANCODE_A, SDLK_a, 0, 'A', 0x1E, false},
        KeyCase{"Z", SDL_SCANCODE_Z, SDLK_z, 0, 'Z', 0x2C, false},
        KeyCase{"ShiftedLetterIsTheSameKey", SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT, 'Q', 0x10, false},
        // A French layout: the key left of Z's neighbour says A; its position says Q.
        KeyCase{"LayoutNamesTheLetter", SDL_SCANCODE_Q, SDLK_a, 0, 'A', 0x10, false},
        KeyCase{"LetterOnAPunctuationKey", SDL_SCANCODE_SEMICOLON, SDLK_m, 0, 'M', 0x27, false},
        KeyCase{"NonLatinLayoutFallsBackToPosition", SDL_SCANCODE_A, 0x0444, 0, 'A', 0x1E, false},
        KeyCase{"Digit1", SDL_SCANCODE_1, SDLK_1, 0, '1', 0x02, false},
        KeyCase{"Digit0", SDL_SCANCODE_0, SDLK_0, 0, '0', 0x0B, false},
        KeyCase{"DigitRowWithoutDigitSymbol", SDL_SCANCODE_1, SDLK_AMPERSAND, 0, '1', 0x02, false},
        KeyCase{"F1", SDL_SCANCODE_F1, SDLK_F1, 0, VK_F1, 0x3B, false},
        KeyCase{"F4", SDL_SCANCODE_F4, SDLK_F4, KMOD_LCTRL | KMOD_LALT, VK_F4, 0x3E, false},
        KeyCase{"F8", SDL_SCANCODE_F8, SDLK_F8, 0, VK_F8, 0x42, false},
        KeyCase{"F11", SDL_SCANCODE_F11, SDLK_F11, 0, VK_F11, 0x57, false},
        KeyCase{"F12", SDL_SCANCODE_F12, SDLK_F12, 0, VK_F12, 0x58, false},
        KeyCase{"F13", SDL_SCANCODE_F13, SDLK_F13, 0, VK_F13, 0x64, false},
        KeyCase{"F24", SDL_SCANCODE_F24, SDLK_F24, 0, VK_F24, 0x76, false},
        KeyCase{"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, VK_ESCAPE, 0x01, false},
        KeyCase{"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, VK_RETURN, 0x1C, false},
        KeyCase{"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, VK_SPACE, 0x39, false},
        KeyCase{"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, VK_TAB, 0x0F, false},
        KeyCase{"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, VK_BACK, 0x0E, false},
        KeyCase{"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, VK_DELETE, 0x53, true},
        KeyCase{"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, 0, VK_INSERT, 0x52, true},
        KeyCase{"Home", SDL_SCANCODE_HOME, SDLK_HOME, 0, VK_HOME, 0x47, true},
        KeyCase{"PageDown", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, VK_NEXT, 0x51, true},
        KeyCase{"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, VK_LEFT, 0x4B, true},
        KeyCase{"Up", SDL_SCANCODE_UP, SDLK_UP, 0, VK_UP, 0x48, true},
        KeyCase{"Semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, VK_OEM_1, 0x27, false},
        KeyCase{"Minus", SDL_SCANCODE_MINUS, SDLK_MINUS, 0, VK_OEM_MINUS, 0x0C, false},
        KeyCase{"Grave", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, VK_OEM_3, 0x29, false},
        KeyCase{"Backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, 0, VK_OEM_5, 0x2B, false},
        KeyCase{"IsoExtraKey", SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, 0, VK_OEM_102, 0x56, false},
        KeyCase{"Keypad0WithNumLock", SDL_SCANCODE_KP_0, SDLK_KP_0, kNum, VK_NUMPAD0, 0x52, false},
        KeyCase{"Keypad0WithoutNumLock", SDL_SCANCODE_KP_0, SDLK_KP_0, 0, VK_INSERT, 0x52, false},
        KeyCase{"Keypad5WithoutNumLock", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, VK_CLEAR, 0x4C, false},
        KeyCase{"Keypad9WithNumLock", SDL_SCANCODE_KP_9, SDLK_KP_9, kNum, VK_NUMPAD9, 0x49, false},
        KeyCase{"KeypadPoint", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, kNum, VK_DECIMAL, 0x53,
                false},
        // Without Num Lock the keypad's point is Delete, which wipes the canvas.
        KeyCase{"KeypadPointWithoutNumLock", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, VK_DELETE,
                0x53, false},
        KeyCase{"KeypadEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, kNum, VK_RETURN, 0x1C, true},
        KeyCase{"KeypadDivide", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, VK_DIVIDE, 0x35, true},
        KeyCase{"KeypadMultiply", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, 0, VK_MULTIPLY, 0x37,
                false},
        KeyCase{"KeypadPlus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, VK_ADD, 0x4E, false},
        KeyCase{"NumLock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, VK_NUMLOCK, 0x45, true},
        KeyCase{"LeftWindows", SDL_SCANCODE_LGUI, SDLK_LGUI, 0, VK_LWIN, 0x5B, true},
        KeyCase{"RightWindows", SDL_SCANCODE_RGUI, SDLK_RGUI, 0, VK_RWIN, 0x5C, true},
        KeyCase{"Menu", SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, 0, VK_APPS, 0x5D, true},
        KeyCase{"PauseAlone", SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, VK_PAUSE, 0x45, false},
        KeyCase{"PauseWithLeftCtrl", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, VK_CANCEL, 0x46,
                true},
        KeyCase{"PauseWithRightCtrl", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL, VK_CANCEL, 0x46,
                true},
        KeyCase{"PauseWithShiftOnly", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LSHIFT, VK_PAUSE, 0x45,
                false},
        KeyCase{"PrintScreen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0, VK_SNAPSHOT, 0x37,
                true},
        KeyCase{"LeftShift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, VK_LSHIFT, 0x2A, false},
        KeyCase{"RightShift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, VK_RSHIFT, 0x36, false},
        KeyCase{"LeftCtrl", SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, VK_LCONTROL, 0x1D, false},
        KeyCase{"RightCtrl", SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, VK_RCONTROL, 0x1D, true},
        KeyCase{"LeftAlt", SDL_SCANCODE_LALT, SDLK_LALT, 0, VK_LMENU, 0x38, false},
        KeyCase{"RightAlt", SDL_SCANCODE_RALT, SDLK_RALT, 0, VK_RMENU, 0x38, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Keys the table does not know still arrive, each under the unassigned code, and stay
// distinguishable from each other by their scan code.
TEST(KeyTableUnknown, UnknownKeysGetACodeOfTheirOwn) {
    KeyCode a = translate_key(SDL_SCANCODE_AC_BOOKMARKS, SDLK_AC_BOOKMARKS, 0);
    KeyCode b = translate_key(SDL_SCANCODE_KBDILLUMUP, SDLK_KBDILLUMUP, 0);
    KeyCode none = translate_key(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0);
    EXPECT_EQ(kUnassignedVk, a.vk);
    EXPECT_EQ(kUnassignedVk, b.vk);
    EXPECT_EQ(kUnassignedVk, none.vk);
    EXPECT_NE(a.scan, b.scan);
}

// Over every code the desktop can send: a key code is always given, and the keys of a PC
// keyboard never share a scan code (a slip in the table would make two keys one).
TEST(KeyTableWhole, EveryKeyHasACodeAndPcKeysHaveDistinctScanCodes) {
    std::map<std::pair<UINT, bool>, int> seen;
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        const auto sc = static_cast<SDL_Scancode>(i);
        KeyCode k = translate_key(sc, SDLK_UNKNOWN, KMOD_NUM);
        ASSERT_NE(0u, k.vk) << "scancode " << i;
        ASSERT_LE(k.scan, 0xFFu) << "scancode " << i;
        if (k.vk == kUnassignedVk || sc == SDL_SCANCODE_NONUSHASH || sc == SDL_SCANCODE_MENU ||
            sc == SDL_SCANCODE_MUTE) {
            continue; // second names of keys already in the table
        }
        auto [it, fresh] = seen.emplace(std::make_pair(k.scan, k.extended), i);
        EXPECT_TRUE(fresh) << "scancodes " << it->second << " and " << i << " share scan code 0x"
                           << std::hex << k.scan;
    }
    // The 104 keys of a PC keyboard are all in the table.
    EXPECT_GE(seen.size(), 104u);
}

// The test seam presses a key with the codes the desktop driver gives that physical key: the
// table is the driver's, not a copy that could drift from it.
KBDLLHOOKSTRUCT g_pressed{};
LRESULT CALLBACK RecordPress(int code, WPARAM wparam, LPARAM lparam) {
    g_pressed = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(KeyTableInTheSeam, PressedKeysCarryTheDriversCodes) {
    const struct {
        UINT vk;
        SDL_Scancode sc;
        Uint16 mod;
    } keys[] = {
        {VK_RCONTROL, SDL_SCANCODE_RCTRL, 0},
        {VK_RETURN, SDL_SCANCODE_RETURN, 0},
        {VK_DELETE, SDL_SCANCODE_DELETE, kNum},
        {VK_CANCEL, SDL_SCANCODE_PAUSE, KMOD_LCTRL},
        {VK_PAUSE, SDL_SCANCODE_PAUSE, 0},
        {VK_NUMPAD7, SDL_SCANCODE_KP_7, kNum},
        {VK_OEM_1, SDL_SCANCODE_SEMICOLON, 0},
        {'M', SDL_SCANCODE_M, 0},
        {'0', SDL_SCANCODE_0, 0},
        {VK_F12, SDL_SCANCODE_F12, 0},
        {VK_VOLUME_UP, SDL_SCANCODE_VOLUMEUP, 0},
        {VK_SNAPSHOT, SDL_SCANCODE_PRINTSCREEN, 0},
    };
    seam::Reset();
    seam::ResetKeyboard();
    HHOOK h = SetWindowsHookExA(WH_KEYBOARD_LL, RecordPress, nullptr, 0);
    ASSERT_NE(nullptr, h);
    for (const auto& k : keys) {
        SCOPED_TRACE(SDL_GetScancodeName(k.sc));
        const KeyCode want = translate_key(k.sc, SDLK_UNKNOWN, k.mod);
        ASSERT_EQ(k.vk, want.vk);
        g_pressed = {};
        seam::PressKey(k.vk);
        seam::ReleaseKey(k.vk);
        EXPECT_EQ(k.vk, g_pressed.vkCode);
        EXPECT_EQ(want.scan, g_pressed.scanCode);
        EXPECT_EQ(want.extended, (g_pressed.flags & LLKHF_EXTENDED) != 0);
    }
    UnhookWindowsHookEx(h);
    seam::ResetKeyboard();
    seam::Reset();
}

} // namespace
