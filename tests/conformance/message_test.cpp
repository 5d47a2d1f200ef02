// Windows, the message queue and dialog processing as the canvas window relies on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <windows.h>

#include "provider.h"
#include "sequence.h"

namespace {

using conformance::OkSequence;

std::vector<UINT> g_seen;    // messages the recording procedures received, in order
std::vector<WPARAM> g_param; // their wParam

bool Interesting(UINT msg) {
    switch (msg) {
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_CLOSE:
    case WM_SYSCOMMAND:
    case WM_COMMAND:
    case WM_HELP:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_PAINT:
    case WM_INITDIALOG:
    case WM_USER + 1:
    case WM_USER + 2:
    case WM_USER + 3:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (Interesting(msg)) {
        g_seen.push_back(msg);
        g_param.push_back(msg == WM_SYSCOMMAND ? (wp & 0xFFF0) : wp);
    }
    if (msg == WM_CLOSE) {
        return 0; // recorded, not obeyed
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

INT_PTR CALLBACK RecordingDlgProc(HWND, UINT msg, WPARAM wp, LPARAM) {
    if (Interesting(msg)) {
        g_seen.push_back(msg);
        g_param.push_back(msg == WM_COMMAND ? LOWORD(wp) : wp);
    }
    if (msg == WM_INITDIALOG) {
        return TRUE;
    }
    return msg == WM_CLOSE || msg == WM_COMMAND; // handled, so nothing ends
}

void Forget() {
    g_seen.clear();
    g_param.clear();
}

// The wParam of the first recorded message of a kind.
WPARAM ParamOf(UINT msg) {
    auto it = std::find(g_seen.begin(), g_seen.end(), msg);
    return it == g_seen.end() ? ~WPARAM(0) : g_param[static_cast<size_t>(it - g_seen.begin())];
}

bool Saw(UINT msg) {
    return std::find(g_seen.begin(), g_seen.end(), msg) != g_seen.end();
}

// Dispatches whatever is queued, as a message loop would.
void Pump() {
    MSG m;
    while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

HWND MakeWindow() {
    return provider::MakePopup("ConformanceRecorder", RecordingProc, 200, 100);
}

// An in-memory dialog template: a borderless popup with no controls, like the canvas window.
struct DialogTemplate {
    DLGTEMPLATE head;
    WORD menu, klass, title;
    WORD pointsize;
    WCHAR font[14];
};

HWND MakeDialog() {
    static DialogTemplate t = {};
    t.head.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
    t.head.cx = 100;
    t.head.cy = 60;
    t.pointsize = 8;
    const char* face = "MS Sans Serif";
    for (int i = 0; face[i]; ++i) {
        t.font[i] = static_cast<WCHAR>(face[i]);
    }
    return CreateDialogIndirectParamA(GetModuleHandleA(NULL), &t.head, NULL, RecordingDlgProc, 0);
}

MSG KeyMessage(HWND hwnd, UINT message, UINT vk, bool alt = false) {
    MSG m = {};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = vk;
    m.lParam = 1 | (alt ? (1 << 29) : 0);
    return m;
}

class MessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Pump();
        Forget();
    }
};

TEST_F(MessageTest, DestroyWindowSendsDestroyThenNcDestroyLast) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(nullptr, hwnd);
    Pump();
    Forget();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(OkSequence({WM_DESTROY, WM_NCDESTROY}, g_seen));
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(MessageTest, QuitComesOnlyOnceThePostedMessagesAreDone) {
    HWND hwnd = MakeWindow();
    Pump();
    Forget();
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    PostQuitMessage(7);
    PostMessageA(hwnd, WM_USER + 2, 0, 0);
    MSG m;
    std::vector<UINT> got;
    BOOL r;
    while ((r = GetMessageA(&m, NULL, 0, 0)) > 0) {
        got.push_back(m.message);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(0, r);
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), m.message);
    EXPECT_EQ(7u, m.wParam);
    EXPECT_TRUE(OkSequence({WM_USER + 1, WM_USER + 2}, got));
    DestroyWindow(hwnd);
}

TEST_F(MessageTest, PaintWaitsForAnEmptyQueue) {
    HWND hwnd = MakeWindow();
    Pump();
    InvalidateRect(hwnd, NULL, TRUE);
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_USER + 1), m.message);
    ASSERT_TRUE(PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_PAINT), m.message);
    DispatchMessageA(&m);
    EXPECT_FALSE(PeekMessageA(&m, hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) << "painted: validated";
    DestroyWindow(hwnd);
}

TEST_F(MessageTest, QueueHoldsAtMostTenThousandPostedMessages) {
    HWND hwnd = MakeWindow();
    Pump();
    int posted = 0;
    while (posted < 20000 && PostMessageA(hwnd, WM_USER + 3, 0, 0)) {
        ++posted;
    }
    // Windows refuses the 10,001st; Wine's queue has no such bound.
    EXPECT_TRUE_EXCEPT_ON_WINE(posted == 10000, "a queue holds at most 10,000 posted messages");
    Pump();
    EXPECT_TRUE(PostMessageA(hwnd, WM_USER + 3, 0, 0)) << "room again once emptied";
    Pump();
    DestroyWindow(hwnd);
}

TEST_F(MessageTest, AltF4AndTheCloseCommandEndInWmClose) {
    HWND hwnd = MakeWindow();
    Pump();
    Forget();
    MSG m = KeyMessage(hwnd, WM_SYSKEYDOWN, VK_F4, true);
    DispatchMessageA(&m);
    Pump();
    EXPECT_TRUE(OkSequence({WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE}, g_seen));
    EXPECT_EQ(static_cast<WPARAM>(SC_CLOSE), ParamOf(WM_SYSCOMMAND));
    EXPECT_TRUE(IsWindow(hwnd)) << "a WM_CLOSE that does nothing keeps the window";
    DestroyWindow(hwnd);
}

TEST_F(MessageTest, DialogMessagesEscapeEnterNavigationAndOrdinaryKeys) {
    HWND dlg = MakeDialog();
    ASSERT_NE(nullptr, dlg);
    EXPECT_TRUE(Saw(WM_INITDIALOG));
    Pump();
    struct Case {
        UINT vk;
        bool command; // turned into WM_COMMAND
        WPARAM id;
        bool key; // reaches the dialog as WM_KEYDOWN
    } cases[] = {
        {VK_ESCAPE, true, IDCANCEL, false},
        {VK_RETURN, true, IDOK, false},
        {VK_TAB, false, 0, false},
        {VK_LEFT, false, 0, false},
        {VK_DOWN, false, 0, false},
        {'A', false, 0, true},
        {VK_F8, false, 0, true},
        {VK_DELETE, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        Forget();
        g_param.clear();
        MSG m = KeyMessage(dlg, WM_KEYDOWN, c.vk);
        EXPECT_TRUE(IsDialogMessageA(dlg, &m));
        Pump();
        EXPECT_EQ(c.command, Saw(WM_COMMAND));
        if (c.command) {
            EXPECT_EQ(c.id, ParamOf(WM_COMMAND));
        }
        EXPECT_EQ(c.key, Saw(WM_KEYDOWN));
    }
    DestroyWindow(dlg);
}

TEST_F(MessageTest, DialogKeepsItsRectangleExactlyAsMoved) {
    HWND dlg = MakeDialog();
    ASSERT_NE(nullptr, dlg);
    int cx = GetSystemMetrics(SM_CXFULLSCREEN) + 100;
    int cy = GetSystemMetrics(SM_CYFULLSCREEN) + 100;
    EXPECT_TRUE(MoveWindow(dlg, -10, -10, cx, cy, TRUE));
    RECT r = {};
    GetWindowRect(dlg, &r);
    EXPECT_EQ(-10, r.left);
    EXPECT_EQ(-10, r.top);
    EXPECT_EQ(cx - 10, r.right);
    EXPECT_EQ(cy - 10, r.bottom);
    RECT c = {};
    GetClientRect(dlg, &c);
    EXPECT_EQ(cx, c.right) << "no frame: the client area is the whole window";
    EXPECT_EQ(cy, c.bottom);
    DestroyWindow(dlg);
}

TEST_F(MessageTest, ScreenSaverRunningReturnsThePreviousValue) {
    // Wine accepts the call but keeps no such flag and writes no previous value.
    BOOL previous = 12345;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, &previous, 0);
    EXPECT_TRUE_EXCEPT_ON_WINE(previous == FALSE || previous == TRUE,
                               "the previous screen-saver-running flag is returned");
    BOOL again = 12345;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, &again, 0);
    EXPECT_TRUE_EXCEPT_ON_WINE(again == TRUE, "the flag set before is returned");
}

} // namespace
