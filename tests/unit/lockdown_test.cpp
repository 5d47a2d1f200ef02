// The task-key hooks: what they swallow through the real chains, and installing them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

#include "lockdown/lockdown.h"
#include "testing/input_seam.h"
#include "testing/seam.h"

namespace {

// An older low-level hook: it sees only what the lockdown hook passes on.
std::vector<DWORD> g_witnessed;
// Records the code of every event it is handed, press and release alike, so a key that gets
// through leaves two equal entries. It passes the event on itself and so never alters the outcome
// under test.
LRESULT CALLBACK Witness(int code, WPARAM wparam, LPARAM lparam) {
    g_witnessed.push_back(reinterpret_cast<KBDLLHOOKSTRUCT*>(lparam)->vkCode);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The hook handles are globals that outlive a test, so TearDown removes the hooks through
// DisableTaskKeys(0) before it resets the seam. With the order reversed, the removal would work on
// handles from a state that had already been reset.
class LockdownTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset();
        seam::ResetKeyboard();
        g_witnessed.clear();
    }
    void TearDown() override {
        DisableTaskKeys(0);
        seam::ResetKeyboard();
        seam::Reset();
    }
};

struct KeyCase {
    const char* name;
    std::vector<UINT> held; // pressed first, in order, released last
    UINT key;
    bool swallowed;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failures instead of its raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class TaskKeyTest : public LockdownTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TaskKeyTest, SwallowedOnPressAndReleaseOrPassed) {
    const KeyCase& c = GetParam();
    // Must come before DisableTaskKeys(1): Windows calls the newest low-level hook first, so a
    // witness installed later would see keys before they are swallowed.
    HHOOK witness = SetWindowsHookExA(WH_KEYBOARD_LL, Witness, nullptr, 0);
    ASSERT_NE(nullptr, witness);
    ASSERT_EQ(1, DisableTaskKeys(1));
    for (UINT vk : c.held) {
        seam::PressKey(vk);
        ASSERT_FALSE(seam::KeyEventDropped()) << "modifier " << vk;
    }
    // Drops the modifiers' own presses, which were passed on, so that only the tested key's two
    // events are compared below.
    g_witnessed.clear();

    seam::PressKey(c.key);
    EXPECT_EQ(c.swallowed, seam::KeyEventDropped()) << "press";
    // The high bit is set while a key is down, so this has to be read before the release. A
    // swallowed press must not show up in the key state either.
    EXPECT_EQ(!c.swallowed, (GetAsyncKeyState(static_cast<int>(c.key)) & 0x8000) != 0);
    seam::ReleaseKey(c.key);
    EXPECT_EQ(c.swallowed, seam::KeyEventDropped()) << "release";
    const std::vector<DWORD> passed{c.key, c.key};
    EXPECT_EQ(c.swallowed ? std::vector<DWORD>{} : passed, g_witnessed)
        << "passed keys go on down the chain";

    // Modifier releases must pass even after a swallowed key, or the system would go on believing
    // Ctrl or Alt is held.
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) {
        seam::ReleaseKey(*it);
        EXPECT_FALSE(seam::KeyEventDropped());
    }
    UnhookWindowsHookEx(witness);
}

// The modifier decides as much as the key: Escape is swallowed with Ctrl or Alt but passes alone
// or with Shift, and Tab is swallowed with Alt but passes with Ctrl. The names become test names,
// so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lockdown, TaskKeyTest,
    ::testing::Values(
        KeyCase{"CtrlEsc", {VK_LCONTROL}, VK_ESCAPE, true},
        KeyCase{"RightCtrlEsc", {VK_RCONTROL}, VK_ESCAPE, true},
        KeyCase{"CtrlShiftEsc", {VK_LCONTROL, VK_LSHIFT}, VK_ESCAPE, true},
        KeyCase{"AltTab", {VK_LMENU}, VK_TAB, true}, KeyCase{"AltGrTab", {VK_RMENU}, VK_TAB, true},
        KeyCase{"AltShiftTab", {VK_LMENU, VK_LSHIFT}, VK_TAB, true},
        KeyCase{"AltEsc", {VK_LMENU}, VK_ESCAPE, true}, KeyCase{"LeftWindows", {}, VK_LWIN, true},
        KeyCase{"RightWindows", {}, VK_RWIN, true},
        KeyCase{"CtrlWindows", {VK_LCONTROL}, VK_LWIN, true},
        KeyCase{"CtrlBreak", {VK_LCONTROL}, VK_CANCEL, true},
        KeyCase{"EscAlone", {}, VK_ESCAPE, false}, KeyCase{"TabAlone", {}, VK_TAB, false},
        KeyCase{"PauseAlone", {}, VK_PAUSE, false},
        KeyCase{"ShiftEsc", {VK_LSHIFT}, VK_ESCAPE, false},
        KeyCase{"CtrlTab", {VK_LCONTROL}, VK_TAB, false}, KeyCase{"AltA", {VK_LMENU}, 'A', false},
        KeyCase{"CtrlAltF4", {VK_LCONTROL, VK_LMENU}, VK_F4, false},
        KeyCase{"CtrlAltF8", {VK_LCONTROL, VK_LMENU}, VK_F8, false},
        KeyCase{"Letter", {}, 'A', false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LockdownTest, ThreadHookDiscardsCtrlBreakAtRetrieval) {
    ASSERT_EQ(1, DisableTaskKeys(1));
    struct {
        WPARAM vk;
        LPARAM lparam;
        bool discarded;
    } const cases[] = {
        {VK_CANCEL, 0x01460001, true},  {VK_CANCEL, static_cast<LPARAM>(0xC1460001u), true},
        {VK_PAUSE, 0x00450001, false},  {'A', 0x001E0001, false},
        {VK_ESCAPE, 0x00010001, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.discarded, seam::RunThreadKeyboardHooks(c.vk, c.lparam)) << c.vk;
    }
    // Refused whatever the hook code.
    EXPECT_EQ(1, MyTaskKeyHook(-1, VK_CANCEL, 0));
    EXPECT_EQ(1, MyTaskKeyHook(HC_NOREMOVE, VK_CANCEL, 0));
    // Only the low-level hook goes: Ctrl+Break still stops at retrieval.
    UnhookWindowsHookEx(g_hLowLevelHook);
    // Unhooking does not touch the global. Left set, it would hand TearDown's DisableTaskKeys(0) a
    // handle that is already gone.
    g_hLowLevelHook = NULL;
    EXPECT_TRUE(seam::RunThreadKeyboardHooks(VK_CANCEL, 0x01460001));
}

// Ctrl+Break never reaches the window, whichever hook stops it; Pause does.
TEST_F(LockdownTest, CtrlBreakNeverReachesTheWindow) {
    HWND hwnd = seam::CreateTestWindow(RECT{0, 0, 200, 100});
    ASSERT_NE(nullptr, hwnd);
    SetFocus(hwnd);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Retrieval is the point where the thread hook acts, so this loop both collects the key codes
    // and gives that hook its chance to discard. Presses and releases each add an entry.
    auto key_messages = [&] {
        std::vector<WPARAM> keys;
        while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
            keys.push_back(msg.wParam);
        }
        return keys;
    };
    ASSERT_EQ(1, DisableTaskKeys(1));
    // The order matters: the second pass takes the low-level hook away and nothing puts it back.
    for (bool low_level : {true, false}) {
        SCOPED_TRACE(low_level ? "both hooks" : "thread hook only");
        if (!low_level) {
            UnhookWindowsHookEx(g_hLowLevelHook);
            g_hLowLevelHook = NULL;
        }
        seam::PressKey(VK_LCONTROL);
        seam::PressKey(VK_CANCEL);
        // With only the thread hook left, the press enters the queue undropped and is discarded
        // later, when key_messages retrieves it.
        EXPECT_EQ(low_level, seam::KeyEventDropped());
        seam::ReleaseKey(VK_CANCEL);
        seam::ReleaseKey(VK_LCONTROL);
        // Key messages carry the generic VK_CONTROL even though the left key was pressed: one
        // entry for the press, one for the release.
        const std::vector<WPARAM> ctrl_only{VK_CONTROL, VK_CONTROL};
        EXPECT_EQ(ctrl_only, key_messages());
        seam::PressKey(VK_PAUSE);
        seam::ReleaseKey(VK_PAUSE);
        const std::vector<WPARAM> pause{VK_PAUSE, VK_PAUSE};
        EXPECT_EQ(pause, key_messages());
    }
    seam::DestroyTestWindow(hwnd);
}

TEST_F(LockdownTest, LowLevelHookLooksOnlyAtActionCodes) {
    // The hook is called directly, with the same event and message each time, so only the hook
    // code can account for the different results.
    KBDLLHOOKSTRUCT win{VK_LWIN, 0x5B, LLKHF_EXTENDED, 0, 0};
    LPARAM lp = reinterpret_cast<LPARAM>(&win);
    EXPECT_EQ(1, MyTaskKeyHookLowLevel(HC_ACTION, WM_KEYDOWN, lp));
    // Any other code goes to the next hook, which outside a chain is none: 0.
    EXPECT_EQ(0, MyTaskKeyHookLowLevel(-1, WM_KEYDOWN, lp));
    EXPECT_EQ(0, MyTaskKeyHookLowLevel(HC_NOREMOVE, WM_KEYDOWN, lp));
}

TEST_F(LockdownTest, InstallsEachHookOnceAndRemovesBoth) {
    EXPECT_EQ(1, DisableTaskKeys(0)) << "nothing to remove";
    ASSERT_EQ(1, DisableTaskKeys(1));
    HHOOK low = g_hLowLevelHook;
    HHOOK thread = g_hKeyboardHook;
    EXPECT_NE(nullptr, low);
    EXPECT_NE(nullptr, thread);
    EXPECT_TRUE(seam::KeyboardGrabbed());

    // Enabling twice must keep the same handles. A second install would overwrite the first
    // handle, and that hook could then no longer be removed.
    EXPECT_EQ(1, DisableTaskKeys(1));
    EXPECT_EQ(low, g_hLowLevelHook);
    EXPECT_EQ(thread, g_hKeyboardHook);
    EXPECT_EQ(1, seam::InstalledHooks(WH_KEYBOARD_LL));
    EXPECT_EQ(1, seam::InstalledHooks(WH_KEYBOARD));

    EXPECT_EQ(1, DisableTaskKeys(0));
    EXPECT_EQ(nullptr, g_hLowLevelHook);
    EXPECT_EQ(nullptr, g_hKeyboardHook);
    EXPECT_EQ(0, seam::InstalledHooks(WH_KEYBOARD_LL));
    EXPECT_EQ(0, seam::InstalledHooks(WH_KEYBOARD));
    EXPECT_FALSE(seam::KeyboardGrabbed());
    EXPECT_EQ(1, DisableTaskKeys(0));

    // Removed means removed: the Windows key passes again.
    seam::PressKey(VK_LWIN);
    EXPECT_FALSE(seam::KeyEventDropped());
}

// A failed install is silent and leaves its slot empty; the next call fills it.
TEST_F(LockdownTest, FailedInstallIsRetried) {
    for (int which : {0, 1}) { // 0: the low-level install fails, 1: the thread one
        SCOPED_TRACE(which == 0 ? "low-level fails" : "thread hook fails");
        // Lets `which` calls succeed and then fails one. This relies on DisableTaskKeys installing
        // the low-level hook first: 0 hits that call, 1 hits the thread hook's.
        seam::FailCall(seam::Fault::SetWindowsHookExA, 1, which);
        EXPECT_EQ(1, DisableTaskKeys(1));
        EXPECT_EQ(which == 0, g_hLowLevelHook == nullptr);
        EXPECT_EQ(which == 1, g_hKeyboardHook == nullptr);
        // The handle that survived the failure; the retry must fill only the empty slot and leave
        // this one unchanged.
        HHOOK installed = which == 0 ? g_hKeyboardHook : g_hLowLevelHook;

        EXPECT_EQ(1, DisableTaskKeys(1));
        EXPECT_NE(nullptr, g_hLowLevelHook);
        EXPECT_NE(nullptr, g_hKeyboardHook);
        EXPECT_EQ(installed, which == 0 ? g_hKeyboardHook : g_hLowLevelHook);
        EXPECT_EQ(1, seam::InstalledHooks(WH_KEYBOARD_LL));
        EXPECT_EQ(1, seam::InstalledHooks(WH_KEYBOARD));
        // Empties both slots so the next round makes both install calls again; with the slots
        // full, the injected failure would have no call to hit.
        EXPECT_EQ(1, DisableTaskKeys(0));
    }
}

} // namespace
