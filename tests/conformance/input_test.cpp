// Keyboard input: hook chains, their key records, key states at retrieval, F1's help.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <windows.h>

#include "provider.h"
#include "support/eventually.h"

namespace {

using test_support::Eventually;

struct HookCall {
    char hook;
    DWORD vk;
    DWORD flags;
    WPARAM message;
};
std::vector<HookCall> g_calls;
HHOOK g_older = NULL;
HHOOK g_newer = NULL;
bool g_newer_swallows = false;
std::vector<UINT> g_keys; // key-down messages the window received
bool g_help = false;

LRESULT CALLBACK OlderHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        auto* k = reinterpret_cast<KBDLLHOOKSTRUCT*>(lp);
        g_calls.push_back(HookCall{'O', k->vkCode, k->flags, wp});
    }
    return CallNextHookEx(g_older, code, wp, lp);
}

LRESULT CALLBACK NewerHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        auto* k = reinterpret_cast<KBDLLHOOKSTRUCT*>(lp);
        g_calls.push_back(HookCall{'N', k->vkCode, k->flags, wp});
        if (g_newer_swallows) {
            return 1;
        }
    }
    return CallNextHookEx(g_newer, code, wp, lp);
}

LRESULT CALLBACK KeyWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        g_keys.push_back(static_cast<UINT>(wp));
    }
    if (msg == WM_HELP) {
        g_help = true;
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Lets the queue and the low-level hooks run for a while, dispatching as a loop would.
void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    do {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

void Tap(UINT vk) {
    provider::InjectKey(vk, false);
    provider::InjectKey(vk, true);
}

class InputTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_hwnd = provider::MakePopup("ConformanceKeys", KeyWindowProc, 300, 200);
        SetForegroundWindow(s_hwnd);
        SetFocus(s_hwnd);
        PumpFor(200);
    }
    static void TearDownTestSuite() { DestroyWindow(s_hwnd); }
    void SetUp() override {
        ASSERT_NE(nullptr, s_hwnd);
        PumpFor(20);
        g_calls.clear();
        g_keys.clear();
        g_help = false;
        g_newer_swallows = false;
    }
    void TearDown() override {
        if (g_newer) {
            UnhookWindowsHookEx(g_newer);
        }
        if (g_older) {
            UnhookWindowsHookEx(g_older);
        }
        g_newer = g_older = NULL;
        PumpFor(20);
    }
    static void Install() {
        g_older = SetWindowsHookExA(WH_KEYBOARD_LL, OlderHook, GetModuleHandleA(NULL), 0);
        g_newer = SetWindowsHookExA(WH_KEYBOARD_LL, NewerHook, GetModuleHandleA(NULL), 0);
        ASSERT_NE(nullptr, g_older);
        ASSERT_NE(nullptr, g_newer);
    }
    static HWND s_hwnd;
};
HWND InputTest::s_hwnd = NULL;

TEST_F(InputTest, LowLevelChainRunsNewestFirstThroughCallNextHookEx) {
    Install();
    Tap('Q');
    PumpFor(150);
    ASSERT_EQ(4u, g_calls.size());
    EXPECT_EQ('N', g_calls[0].hook);
    EXPECT_EQ('O', g_calls[1].hook);
    EXPECT_EQ(static_cast<WPARAM>(WM_KEYDOWN), g_calls[0].message);
    EXPECT_EQ(static_cast<WPARAM>(WM_KEYUP), g_calls[2].message);
    EXPECT_EQ(0u, g_calls[0].flags & LLKHF_UP);
    EXPECT_NE(0u, g_calls[2].flags & LLKHF_UP);
    EXPECT_EQ((std::vector<UINT>{'Q'}), g_keys) << "passed on: the key arrives";
}

TEST_F(InputTest, NonZeroFromAHookDropsTheEvent) {
    Install();
    g_newer_swallows = true;
    Tap('W');
    PumpFor(150);
    ASSERT_EQ(2u, g_calls.size()) << "the older hook is never asked";
    EXPECT_EQ('N', g_calls[0].hook);
    EXPECT_TRUE(g_keys.empty()) << "a swallowed key never reaches the window";
    EXPECT_EQ(0, GetAsyncKeyState('W') & 0x8000);
}

TEST_F(InputTest, AltIsFlaggedInTheLowLevelRecord) {
    Install();
    provider::InjectKey(VK_MENU, false);
    Tap(VK_TAB);
    provider::InjectKey(VK_MENU, true);
    PumpFor(150);
    bool tab_seen = false, alt_flag = false;
    for (const HookCall& c : g_calls) {
        if (c.hook == 'N' && c.vk == VK_TAB && !(c.flags & LLKHF_UP)) {
            tab_seen = true;
            alt_flag = (c.flags & LLKHF_ALTDOWN) != 0;
        }
    }
    EXPECT_TRUE(tab_seen);
    // Wine's server never sets this flag; Windows does.
    EXPECT_TRUE_EXCEPT_ON_WINE(alt_flag, "LLKHF_ALTDOWN on Tab while Alt is down");
}

TEST_F(InputTest, ThreadKeyStateFollowsRetrievalAsyncStateDoesNot) {
    provider::InjectKey(VK_CONTROL, false);
    // Nothing is retrieved while this waits.
    EXPECT_TRUE(Eventually([] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; },
                           std::chrono::seconds(2)))
        << "the physical state, before any retrieval";
    EXPECT_EQ(0, GetKeyState(VK_CONTROL) & 0x8000) << "not yet retrieved";
    const bool got = Eventually(
        [] {
            MSG m;
            while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
                if (m.message == WM_KEYDOWN && m.wParam == VK_CONTROL) {
                    return true;
                }
                DispatchMessageA(&m);
            }
            return false;
        },
        std::chrono::milliseconds(200), std::chrono::milliseconds(5));
    ASSERT_TRUE(got);
    EXPECT_NE(0, GetKeyState(VK_CONTROL) & 0x8000) << "as of the message being handled";
    provider::InjectKey(VK_CONTROL, true);
    PumpFor(50);
    EXPECT_EQ(0, GetKeyState(VK_CONTROL) & 0x8000);
    EXPECT_EQ(0, GetAsyncKeyState(VK_CONTROL) & 0x8000);
}

HHOOK g_thread_hook = NULL;
std::vector<WPARAM> g_thread_seen;

LRESULT CALLBACK ThreadHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && !(lp & 0x80000000)) {
        g_thread_seen.push_back(wp);
    }
    if (wp == VK_PAUSE) {
        return 1; // discarded at retrieval
    }
    return CallNextHookEx(g_thread_hook, code, wp, lp);
}

TEST_F(InputTest, ThreadHookSeesKeysAtRetrievalAndCanDiscardThem) {
    g_thread_seen.clear();
    g_thread_hook =
        SetWindowsHookExA(WH_KEYBOARD, ThreadHook, GetModuleHandleA(NULL), GetCurrentThreadId());
    ASSERT_NE(nullptr, g_thread_hook);
    Tap(VK_PAUSE);
    Tap('E');
    PumpFor(150);
    UnhookWindowsHookEx(g_thread_hook);
    EXPECT_EQ((std::vector<WPARAM>{VK_PAUSE, 'E'}), g_thread_seen);
    EXPECT_EQ((std::vector<UINT>{'E'}), g_keys) << "the discarded key never reaches the window";
}

TEST_F(InputTest, F1AsksForHelp) {
    Tap(VK_F1);
    PumpFor(150);
    EXPECT_TRUE(g_help);
}

} // namespace
