// Keyboard hooks, key states and the key messages a physical key event becomes.
#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "testing/input_seam.h"
#include "testing/seam.h"

namespace {

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset();
        seam::ResetKeyboard();
    }
    void TearDown() override {
        seam::ResetKeyboard();
        seam::Reset();
    }
};

bool AsyncDown(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}
bool ThreadDown(int vk) {
    return GetKeyState(vk) < 0;
}

// --- chains ---

enum Behaviour { Pass, Swallow, SwallowAfterNext, RemoveSelfAndOlderThenPass };

struct Chain {
    Behaviour behaviour[3];
    HHOOK hooks[3];
    std::vector<int> calls;
    std::vector<LRESULT> next_results;
    std::vector<int> codes;
    std::vector<WPARAM> wparams;
};
Chain g_chain;

template <int N> LRESULT CALLBACK ChainProc(int code, WPARAM wparam, LPARAM lparam) {
    g_chain.calls.push_back(N);
    g_chain.codes.push_back(code);
    g_chain.wparams.push_back(wparam);
    switch (g_chain.behaviour[N]) {
    case Swallow:
        return 1;
    case SwallowAfterNext:
        g_chain.next_results.push_back(CallNextHookEx(g_chain.hooks[N], code, wparam, lparam));
        return 1;
    case RemoveSelfAndOlderThenPass:
        UnhookWindowsHookEx(g_chain.hooks[N]);
        if (N > 0) {
            UnhookWindowsHookEx(g_chain.hooks[N - 1]);
        }
        break;
    case Pass:
        break;
    }
    LRESULT r = CallNextHookEx(g_chain.hooks[N], code, wparam, lparam);
    g_chain.next_results.push_back(r);
    return r;
}
const HOOKPROC kChainProcs[3] = {ChainProc<0>, ChainProc<1>, ChainProc<2>};

struct ChainCase {
    const char* name;
    Behaviour oldest, middle, newest;
    std::vector<int> calls; // hooks called, by install position, in call order
    bool dropped;
};
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainTest : public KeyboardTest, public ::testing::WithParamInterface<ChainCase> {};

// Three hooks installed oldest first; hook N is the Nth installed.
TEST_P(ChainTest, NewestFirstAndCallNextHookExGoesOlder) {
    const ChainCase& c = GetParam();
    for (int id : {WH_KEYBOARD_LL, WH_KEYBOARD}) {
        SCOPED_TRACE(id == WH_KEYBOARD_LL ? "low-level chain" : "thread chain");
        g_chain = Chain{{c.oldest, c.middle, c.newest}, {}, {}, {}, {}, {}};
        for (int n = 0; n < 3; ++n) {
            DWORD thread = id == WH_KEYBOARD ? GetCurrentThreadId() : 0;
            g_chain.hooks[n] = SetWindowsHookExA(id, kChainProcs[n], nullptr, thread);
            ASSERT_NE(nullptr, g_chain.hooks[n]);
        }
        bool dropped;
        if (id == WH_KEYBOARD_LL) {
            seam::PressKey('A');
            dropped = seam::KeyEventDropped();
            EXPECT_EQ(!dropped, AsyncDown('A')) << "a dropped event leaves the async state";
        } else {
            dropped = seam::RunThreadKeyboardHooks('A', 0x001E0001);
        }
        EXPECT_EQ(c.calls, g_chain.calls);
        EXPECT_EQ(c.dropped, dropped);
        for (size_t i = 0; i < g_chain.calls.size(); ++i) {
            EXPECT_EQ(HC_ACTION, g_chain.codes[i]);
            EXPECT_EQ(id == WH_KEYBOARD_LL ? WPARAM{WM_KEYDOWN} : WPARAM{'A'}, g_chain.wparams[i]);
        }
        for (HHOOK h : g_chain.hooks) {
            UnhookWindowsHookEx(h);
        }
        EXPECT_EQ(0, seam::InstalledHooks(id));
        seam::ReleaseKey('A');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, ChainTest,
    ::testing::Values(
        ChainCase{"AllPass", Pass, Pass, Pass, {2, 1, 0}, false},
        ChainCase{"NewestSwallows", Pass, Pass, Swallow, {2}, true},
        ChainCase{"OldestSwallows", Swallow, Pass, Pass, {2, 1, 0}, true},
        ChainCase{"MiddleSwallowsAfterAsking", Pass, SwallowAfterNext, Pass, {2, 1, 0}, true},
        // The newest hook removes itself and the middle one while the chain runs: the
        // chain goes on to the oldest.
        ChainCase{"RemovedWhileRunning", Pass, Pass, RemoveSelfAndOlderThenPass, {2, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, EndOfChainAndOutsideAChainGiveZero) {
    g_chain = Chain{{Pass, Pass, Pass}, {}, {}, {}, {}, {}};
    g_chain.hooks[0] = SetWindowsHookExA(WH_KEYBOARD_LL, kChainProcs[0], nullptr, 0);
    seam::PressKey('A');
    ASSERT_EQ(1u, g_chain.next_results.size());
    EXPECT_EQ(0, g_chain.next_results[0]);
    EXPECT_EQ(0, CallNextHookEx(nullptr, HC_ACTION, 'A', 0));
    EXPECT_FALSE(seam::KeyEventDropped());
}

// The two chains are separate: a key event runs only the low-level one, retrieval only the
// thread one, and a thread hook of another thread is not run on this one.
TEST_F(KeyboardTest, ChainsAndThreadsAreSeparate) {
    g_chain = Chain{{Swallow, Swallow, Swallow}, {}, {}, {}, {}, {}};
    std::promise<DWORD> id;
    std::promise<void> done;
    std::thread other([&] {
        id.set_value(GetCurrentThreadId());
        done.get_future().wait();
    });
    struct Joiner {
        std::promise<void>& done;
        std::thread& thread;
        ~Joiner() {
            done.set_value();
            thread.join();
        }
    } joiner{done, other};
    DWORD other_id = id.get_future().get();
    g_chain.hooks[0] = SetWindowsHookExA(WH_KEYBOARD, kChainProcs[0], nullptr, other_id);
    g_chain.hooks[1] = SetWindowsHookExA(WH_KEYBOARD_LL, kChainProcs[1], nullptr, 0);
    g_chain.hooks[2] = SetWindowsHookExA(WH_KEYBOARD, kChainProcs[2], GetModuleHandleA(nullptr), 0);
    ASSERT_NE(nullptr, g_chain.hooks[0]);
    ASSERT_NE(nullptr, g_chain.hooks[2]);

    seam::PressKey('A');
    EXPECT_EQ(std::vector<int>{1}, g_chain.calls);
    g_chain.calls.clear();
    EXPECT_TRUE(seam::RunThreadKeyboardHooks('A', 0x001E0001));
    EXPECT_EQ(std::vector<int>{2}, g_chain.calls) << "hook 0 watches another thread";
    UnhookWindowsHookEx(g_chain.hooks[2]);
    g_chain.calls.clear();
    EXPECT_FALSE(seam::RunThreadKeyboardHooks('A', 0x001E0001));
    EXPECT_TRUE(g_chain.calls.empty());
}

// --- installing and removing ---

struct InstallCase {
    const char* name;
    int id;
    bool with_proc;
    bool with_module;
    enum { Desktop, ThisThread, NoSuchThread } thread;
    DWORD error; // 0: the install succeeds
};
void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.name;
}

class InstallTest : public KeyboardTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallTest, SucceedsOrFailsAsDocumented) {
    const InstallCase& c = GetParam();
    DWORD thread = c.thread == InstallCase::Desktop      ? 0
                   : c.thread == InstallCase::ThisThread ? GetCurrentThreadId()
                                                         : 0x7FFFFFF0;
    HINSTANCE module = c.with_module ? GetModuleHandleA(nullptr) : nullptr;
    SetLastError(0);
    HHOOK h = SetWindowsHookExA(c.id, c.with_proc ? kChainProcs[0] : nullptr, module, thread);
    if (c.error == 0) {
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(1, seam::InstalledHooks(c.id));
        EXPECT_TRUE(UnhookWindowsHookEx(h));
        SetLastError(0);
        EXPECT_FALSE(UnhookWindowsHookEx(h)) << "a removed hook's handle is stale";
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE), GetLastError());
    } else {
        EXPECT_EQ(nullptr, h);
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_FALSE(seam::KeyboardGrabbed());
    }
    EXPECT_EQ(0, seam::InstalledHooks(c.id));
}

INSTANTIATE_TEST_SUITE_P(
    Hooks, InstallTest,
    ::testing::Values(
        InstallCase{"LowLevel", WH_KEYBOARD_LL, true, true, InstallCase::Desktop, 0},
        InstallCase{"LowLevelWithoutModule", WH_KEYBOARD_LL, true, false, InstallCase::Desktop, 0},
        InstallCase{"LowLevelForOneThread", WH_KEYBOARD_LL, true, true, InstallCase::ThisThread,
                    ERROR_GLOBAL_ONLY_HOOK},
        InstallCase{"ThreadHook", WH_KEYBOARD, true, false, InstallCase::ThisThread, 0},
        InstallCase{"DesktopKeyboardHook", WH_KEYBOARD, true, true, InstallCase::Desktop, 0},
        InstallCase{"DesktopKeyboardHookWithoutModule", WH_KEYBOARD, true, false,
                    InstallCase::Desktop, ERROR_HOOK_NEEDS_HMOD},
        InstallCase{"UnknownThread", WH_KEYBOARD, true, true, InstallCase::NoSuchThread,
                    ERROR_INVALID_PARAMETER},
        InstallCase{"NoProcedure", WH_KEYBOARD_LL, false, true, InstallCase::Desktop,
                    ERROR_INVALID_FILTER_PROC},
        InstallCase{"UnknownType", 99, true, true, InstallCase::Desktop,
                    ERROR_INVALID_HOOK_FILTER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, InjectedInstallFailureInstallsNothing) {
    seam::FailCall(seam::Fault::SetWindowsHookExA);
    EXPECT_EQ(nullptr, SetWindowsHookExA(WH_KEYBOARD_LL, kChainProcs[0], nullptr, 0));
    EXPECT_EQ(0, seam::InstalledHooks(WH_KEYBOARD_LL));
    EXPECT_FALSE(seam::KeyboardGrabbed());
    HHOOK h = SetWindowsHookExA(WH_KEYBOARD_LL, kChainProcs[0], nullptr, 0);
    EXPECT_NE(nullptr, h) << "one failure only";
    UnhookWindowsHookEx(h);
}

TEST_F(KeyboardTest, FirstLowLevelHookGrabsTheKeyboardAndTheLastReleasesIt) {
    HHOOK thread = SetWindowsHookExA(WH_KEYBOARD, kChainProcs[0], nullptr, GetCurrentThreadId());
    EXPECT_FALSE(seam::KeyboardGrabbed()) << "a thread hook does not hold the desktop";
    HHOOK first = SetWindowsHookExA(WH_KEYBOARD_LL, kChainProcs[1], nullptr, 0);
    EXPECT_TRUE(seam::KeyboardGrabbed());
    HHOOK second = SetWindowsHookExA(WH_KEYBOARD_LL, kChainProcs[2], nullptr, 0);
    EXPECT_TRUE(UnhookWindowsHookEx(first));
    EXPECT_TRUE(seam::KeyboardGrabbed()) << "one low-level hook is left";
    EXPECT_TRUE(UnhookWindowsHookEx(thread));
    EXPECT_TRUE(seam::KeyboardGrabbed());
    EXPECT_TRUE(UnhookWindowsHookEx(second));
    EXPECT_FALSE(seam::KeyboardGrabbed());
    // Taken again by a new first hook.
    HHOOK again = SetWindowsHookExA(WH_KEYBOARD_LL, kChainProcs[1], nullptr, 0);
    EXPECT_TRUE(seam::KeyboardGrabbed());
    UnhookWindowsHookEx(again);
    EXPECT_FALSE(seam::KeyboardGrabbed());
}

// --- what a low-level hook is told ---

struct Seen {
    WPARAM message;
    KBDLLHOOKSTRUCT info;
    bool async_down; // the key's own async state while the hook runs
};
std::vector<Seen> g_seen;

LRESULT CALLBACK RecordingHook(int code, WPARAM wparam, LPARAM lparam) {
    auto* info = reinterpret_cast<KBDLLHOOKSTRUCT*>(lparam);
    g_seen.push_back(Seen{wparam, *info, AsyncDown(static_cast<int>(info->vkCode))});
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(KeyboardTest, LowLevelRecordAsWindowsFillsIt) {
    struct Step {
        UINT vk;
        bool up;
        WPARAM message;
        DWORD scan;
        DWORD flags;
        bool async_down; // before this event
    };
    const Step steps[] = {
        {VK_LMENU, false, WM_SYSKEYDOWN, 0x38, LLKHF_ALTDOWN, false},
        {VK_TAB, false, WM_SYSKEYDOWN, 0x0F, LLKHF_ALTDOWN, false},
        {VK_TAB, false, WM_SYSKEYDOWN, 0x0F, LLKHF_ALTDOWN, true}, // auto-repeat
        {VK_TAB, true, WM_SYSKEYUP, 0x0F, LLKHF_ALTDOWN | LLKHF_UP, true},
        {VK_LMENU, true, WM_SYSKEYUP, 0x38, LLKHF_UP, true},
        {VK_RCONTROL, false, WM_KEYDOWN, 0x1D, LLKHF_EXTENDED, false},
        {VK_RMENU, false, WM_KEYDOWN, 0x38, LLKHF_EXTENDED | LLKHF_ALTDOWN, false},
        {VK_F4, false, WM_KEYDOWN, 0x3E, LLKHF_ALTDOWN, false},
        {VK_RCONTROL, true, WM_SYSKEYUP, 0x1D, LLKHF_EXTENDED | LLKHF_ALTDOWN | LLKHF_UP, true},
        {VK_RMENU, true, WM_SYSKEYUP, 0x38, LLKHF_EXTENDED | LLKHF_UP, true},
        {VK_F4, true, WM_KEYUP, 0x3E, LLKHF_UP, true},
        {VK_F10, false, WM_SYSKEYDOWN, 0x44, 0, false},
        {VK_LWIN, false, WM_KEYDOWN, 0x5B, LLKHF_EXTENDED, false},
    };
    g_seen.clear();
    HHOOK h = SetWindowsHookExA(WH_KEYBOARD_LL, RecordingHook, nullptr, 0);
    ASSERT_NE(nullptr, h);
    int n = 0;
    DWORD time = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        Beep(440, 5); // a tone is the one thing that moves the headless clock
        time += 5;
        if (s.up) {
            seam::ReleaseKey(s.vk);
        } else {
            seam::PressKey(s.vk);
        }
        ASSERT_EQ(static_cast<size_t>(n), g_seen.size());
        const Seen& got = g_seen.back();
        EXPECT_EQ(s.message, got.message);
        EXPECT_EQ(s.vk, got.info.vkCode) << "the specific key, never the generic one";
        EXPECT_EQ(s.scan, got.info.scanCode);
        EXPECT_EQ(s.flags, got.info.flags);
        EXPECT_EQ(time, got.info.time);
        EXPECT_EQ(s.async_down, got.async_down) << "the async state changes after the hook";
        EXPECT_EQ(!s.up, AsyncDown(static_cast<int>(s.vk)));
    }
    UnhookWindowsHookEx(h);
}

// --- key states ---

seam::KeyMessage Press(UINT vk) {
    seam::PressKey(vk);
    return seam::LastKeyMessage();
}
seam::KeyMessage Release(UINT vk) {
    seam::ReleaseKey(vk);
    return seam::LastKeyMessage();
}

TEST_F(KeyboardTest, AsyncStateAtOnceThreadStateAtRetrieval) {
    seam::KeyMessage left_down = Press(VK_LCONTROL);
    EXPECT_TRUE(AsyncDown(VK_LCONTROL));
    EXPECT_TRUE(AsyncDown(VK_CONTROL));
    EXPECT_FALSE(ThreadDown(VK_CONTROL)) << "not retrieved yet";
    seam::RetrieveKeyMessage(left_down);
    EXPECT_TRUE(ThreadDown(VK_CONTROL));
    EXPECT_TRUE(ThreadDown(VK_LCONTROL));
    EXPECT_FALSE(ThreadDown(VK_RCONTROL));

    // Both sides down, then the left one up: Ctrl is still down.
    seam::KeyMessage right_down = Press(VK_RCONTROL);
    seam::KeyMessage left_up = Release(VK_LCONTROL);
    EXPECT_TRUE(AsyncDown(VK_CONTROL));
    EXPECT_FALSE(AsyncDown(VK_LCONTROL));
    EXPECT_TRUE(ThreadDown(VK_LCONTROL)) << "the release is still queued";
    seam::RetrieveKeyMessage(right_down);
    seam::RetrieveKeyMessage(left_up);
    EXPECT_TRUE(ThreadDown(VK_CONTROL));
    EXPECT_FALSE(ThreadDown(VK_LCONTROL));
    EXPECT_TRUE(ThreadDown(VK_RCONTROL));

    seam::KeyMessage right_up = Release(VK_RCONTROL);
    EXPECT_FALSE(AsyncDown(VK_CONTROL));
    EXPECT_TRUE(ThreadDown(VK_CONTROL));
    seam::RetrieveKeyMessage(right_up);
    EXPECT_FALSE(ThreadDown(VK_CONTROL));
    EXPECT_FALSE(ThreadDown(VK_RCONTROL));

    // The right Shift is told from the left one by its scan code alone.
    seam::RetrieveKeyMessage(Press(VK_RSHIFT));
    EXPECT_TRUE(ThreadDown(VK_SHIFT));
    EXPECT_TRUE(ThreadDown(VK_RSHIFT));
    EXPECT_FALSE(ThreadDown(VK_LSHIFT));

    // Out-of-range codes read as up.
    EXPECT_EQ(0, GetKeyState(0x1FF));
    EXPECT_EQ(0, GetAsyncKeyState(-1));
}

// The same road through the real queue: the message reaches the focus window, and taking it
// out of the queue is what moves the thread's state.
TEST_F(KeyboardTest, RetrievingTheQueuedMessageMovesTheThreadState) {
    HWND hwnd = seam::CreateTestWindow(RECT{0, 0, 200, 100});
    ASSERT_NE(nullptr, hwnd);
    SetFocus(hwnd);
    MSG msg{};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    seam::PressKey('Q');
    EXPECT_TRUE(AsyncDown('Q'));
    EXPECT_FALSE(ThreadDown('Q'));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(hwnd, msg.hwnd);
    EXPECT_EQ(static_cast<UINT>(WM_KEYDOWN), msg.message);
    EXPECT_EQ(WPARAM{'Q'}, msg.wParam);
    EXPECT_EQ(LPARAM{0x00100001}, msg.lParam);
    EXPECT_TRUE(ThreadDown('Q'));
    seam::ReleaseKey('Q');
    EXPECT_FALSE(AsyncDown('Q'));
    EXPECT_TRUE(ThreadDown('Q'));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_KEYUP), msg.message);
    EXPECT_FALSE(ThreadDown('Q'));
    seam::DestroyTestWindow(hwnd);
}

TEST_F(KeyboardTest, ToggleFlipsOnEachPressNotOnRepeats) {
    auto toggled = [] { return (GetKeyState(VK_CAPITAL) & 1) != 0; };
    seam::RetrieveKeyMessage(Press(VK_CAPITAL));
    EXPECT_TRUE(toggled());
    EXPECT_TRUE(ThreadDown(VK_CAPITAL));
    seam::RetrieveKeyMessage(Press(VK_CAPITAL)); // auto-repeat
    EXPECT_TRUE(toggled());
    seam::RetrieveKeyMessage(Release(VK_CAPITAL));
    EXPECT_TRUE(toggled());
    EXPECT_FALSE(ThreadDown(VK_CAPITAL));
    EXPECT_EQ(1, GetKeyState(VK_CAPITAL));
    seam::RetrieveKeyMessage(Press(VK_CAPITAL));
    EXPECT_FALSE(toggled());
    EXPECT_EQ(static_cast<SHORT>(0xFF80), GetKeyState(VK_CAPITAL)) << "down, as a byte 0x80";
    EXPECT_EQ(static_cast<SHORT>(0x8000), GetAsyncKeyState(VK_CAPITAL));
}

// --- the key messages ---

struct MessageStep {
    UINT vk;
    bool up;
    UINT message;
    WPARAM wparam;
    DWORD lparam;
};
struct MessageCase {
    const char* name;
    std::vector<MessageStep> steps;
};
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyMessageTest : public KeyboardTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(KeyMessageTest, MessageAndLParamBits) {
    int n = 0;
    for (const MessageStep& s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        seam::KeyMessage m = s.up ? Release(s.vk) : Press(s.vk);
        EXPECT_FALSE(seam::KeyEventDropped());
        EXPECT_EQ(s.message, m.message);
        EXPECT_EQ(s.wparam, m.wparam);
        EXPECT_EQ(static_cast<LPARAM>(s.lparam), m.lparam) << std::hex << m.lparam;
    }
}

// lParam: repeat count 1, scan code in 16-23, extended 24, Alt 29, previously down 30,
// released 31.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMessageTest,
    ::testing::Values(MessageCase{"PressRepeatRelease",
                                  {{'A', false, WM_KEYDOWN, 'A', 0x001E0001},
                                   {'A', false, WM_KEYDOWN, 'A', 0x401E0001},
                                   {'A', false, WM_KEYDOWN, 'A', 0x401E0001},
                                   {'A', true, WM_KEYUP, 'A', 0xC01E0001}}},
                      MessageCase{"ExtendedKey",
                                  {{VK_DELETE, false, WM_KEYDOWN, VK_DELETE, 0x01530001},
                                   {VK_DELETE, true, WM_KEYUP, VK_DELETE, 0xC1530001}}},
                      MessageCase{"ModifiersCarryTheGenericCode",
                                  {{VK_LCONTROL, false, WM_KEYDOWN, VK_CONTROL, 0x001D0001},
                                   {VK_RCONTROL, false, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
                                   {VK_RSHIFT, false, WM_KEYDOWN, VK_SHIFT, 0x00360001},
                                   {VK_RSHIFT, true, WM_KEYUP, VK_SHIFT, 0xC0360001}}},
                      MessageCase{"AltMakesSystemKeys",
                                  {{VK_LMENU, false, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
                                   {VK_LMENU, false, WM_SYSKEYDOWN, VK_MENU, 0x60380001},
                                   {'A', false, WM_SYSKEYDOWN, 'A', 0x201E0001},
                                   {'A', true, WM_SYSKEYUP, 'A', 0xE01E0001},
                                   {VK_LMENU, true, WM_SYSKEYUP, VK_MENU, 0xC0380001},
                                   {'A', false, WM_KEYDOWN, 'A', 0x001E0001}}},
                      MessageCase{"CtrlAltKeysAreOrdinaryKeys",
                                  {{VK_LCONTROL, false, WM_KEYDOWN, VK_CONTROL, 0x001D0001},
                                   {VK_RMENU, false, WM_KEYDOWN, VK_MENU, 0x21380001},
                                   {VK_F8, false, WM_KEYDOWN, VK_F8, 0x20420001},
                                   {VK_F8, true, WM_KEYUP, VK_F8, 0xE0420001}}},
                      MessageCase{"F10IsASystemKey",
                                  {{VK_F10, false, WM_SYSKEYDOWN, VK_F10, 0x00440001},
                                   {VK_F10, true, WM_SYSKEYUP, VK_F10, 0xC0440001}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
