// The window and message model on the headless driver: dialogs, the queue, keys, painting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "drivers/headless/headless.h"
#include "testing/input_seam.h"
#include "testing/seam.h"
#include "testing/window_seam.h"
#include "user32/dialog_template.h"
#include "user32/keyboard_internal.h"

namespace {

// Builds a dialog template in memory, field by field, as a resource compiler lays it out.
class TemplateBuilder {
  public:
    // Stores the low byte first whatever the host's byte order, so 0x0080 becomes 80 00. Each
    // appending method returns the builder itself, which lets a template be written as one chain
    // in the order of its fields.
    TemplateBuilder& Word(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // The low word goes first, and the shift leaves the high word as the second argument, so the
    // four bytes come out little-endian. Nothing is aligned here; callers place Align() where the
    // format needs it.
    TemplateBuilder& Dword(uint32_t v) { return Word(static_cast<uint16_t>(v)).Word(v >> 16); }
    // Widens each byte to one 16-bit unit and ends with a zero word, as template strings are
    // UTF-16. "Hi" takes 6 bytes: two units and the terminator. Plain ASCII is expected, since no
    // code page conversion happens.
    TemplateBuilder& Text(const char* ascii) {
        for (const char* p = ascii; *p; ++p) {
            Word(static_cast<uint8_t>(*p));
        }
        return Word(0);
    }
    // Pads relative to the start of the template, not to a memory address, and adds nothing when
    // the size is already a multiple of 4.
    TemplateBuilder& Align() {
        while (bytes_.size() % 4) {
            bytes_.push_back(0);
        }
        return *this;
    }
    // Filler that is not zero, so a parser that reads creation data as fields, instead of skipping
    // it, does not find harmless zeros there.
    TemplateBuilder& Bytes(size_t n) {
        bytes_.insert(bytes_.end(), n, 0xAB);
        return *this;
    }
    // The exact bytes without the padding Get() adds, which the truncation test needs to cut at a
    // true length. The reference follows later appends to the builder.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // DWORD-aligned, as CreateDialogIndirectParamA wants it.
    const DLGTEMPLATE* Get() {
        // Rounds up to whole DWORDs: the 66 bytes of the canvas template need (66 + 3) / 4 = 17
        // elements, 68 bytes, the last two of them zero. The pointer returned leads into storage_,
        // so the builder must outlive its use, and another Get() may invalidate it.
        storage_.assign((bytes_.size() + 3) / 4, 0);
        std::memcpy(storage_.data(), bytes_.data(), bytes_.size());
        return reinterpret_cast<const DLGTEMPLATE*>(storage_.data());
    }

  private:
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> storage_;
};

// The canvas window's template: an extended one, popup, visible, 8-point font, no controls.
TemplateBuilder CanvasTemplate() {
    TemplateBuilder t;
    // The words 1 and 0xFFFF mark the extended form. After them come the help id, the extended
    // style and then the style; the classic form below has the two styles the other way round and
    // no help id.
    t.Word(1)
        .Word(0xFFFF)
        .Dword(0)
        .Dword(WS_EX_APPWINDOW)
        .Dword(WS_POPUP | WS_VISIBLE | DS_SETFONT);
    // No controls, then position 0, 0 and size 320 x 201, all in dialog units. The test of the
    // canvas turns these into 480 x 327 pixels.
    t.Word(0).Word(0).Word(0).Word(320).Word(201);
    t.Word(0).Word(0).Text("");                           // no menu, the dialog class, no title
    t.Word(8).Word(0).Word(0x0100).Text("MS Sans Serif"); // 8 pt, weight 0, not italic, charset 1
    return t;
}

// A classic template with two controls whose variable parts must be skipped correctly.
TemplateBuilder ClassicTemplateWithControls() {
    TemplateBuilder t;
    // The classic header: style, extended style, the number of controls, then x, y, width and
    // height. The count of 2 must match the items appended below, as the parser has nothing else
    // to tell it how many follow.
    t.Dword(WS_POPUP | DS_SETFONT).Dword(0).Word(2).Word(10).Word(20).Word(100).Word(50);
    // With DS_SETFONT a classic template carries just the point size and the face, without the
    // weight, italic and charset of the extended form.
    t.Word(0).Word(0).Text("Hi").Word(8).Text("MS Sans Serif");
    // Each control starts on a DWORD boundary. The header with its strings ends at byte 58, so two
    // bytes of padding bring the first control to 60; that control ends at 90 and the second
    // starts at 92.
    t.Align().Dword(WS_CHILD | WS_VISIBLE).Dword(0).Word(5).Word(5).Word(40).Word(14).Word(IDOK);
    t.Word(0xFFFF).Word(0x0080).Text("OK").Word(0); // a button, no creation data
    t.Align().Dword(WS_CHILD).Dword(0).Word(5).Word(25).Word(40).Word(14).Word(7);
    // Here the class is a string and the title an ordinal, the reverse of the button above, so
    // both forms of both fields get read. The size word 4 counts itself plus the two filler bytes,
    // and the template ends at byte 128.
    t.Text("Edit").Word(0xFFFF).Word(5).Word(4).Bytes(2); // creation data: its size word + 2
    return t;
}

// One message as it arrived. lparam is kept as the bare number: where it was a pointer, what it
// pointed to may be gone once the message has been handled, so a test that needs the contents
// copies them inside g_answer.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// What the dialog procedure of the current test saw and how it answers.
std::vector<Seen> g_seen;
// Empty means FALSE to every message, which leaves them to the dialog's default handling. The
// tests' lambdas often capture locals by reference, so an answer must not outlive the test that
// set it.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_answer;

// Records before answering, so a message sent from within the handling of another stands after the
// outer one in g_seen. The order of the log is thus the order of arrival, which the ordering
// checks rely on.
INT_PTR CALLBACK RecordingDlgProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    g_seen.push_back(Seen{hwnd, m, w, l});
    return g_answer ? g_answer(hwnd, m, w, l) : FALSE;
}

// Returns copies in order of arrival, so the result stays valid when g_seen is cleared or grows.
std::vector<Seen> SeenOf(UINT message) {
    std::vector<Seen> out;
    for (const Seen& s : g_seen) {
        if (s.message == message) {
            out.push_back(s);
        }
    }
    return out;
}

// Position of the first such message, or g_seen.size() if there was none. That value lies past
// every real index, so a test that must tell "later" from "absent" compares with g_seen.size() as
// well.
size_t IndexOf(UINT message) {
    for (size_t i = 0; i < g_seen.size(); ++i) {
        if (g_seen[i].message == message) {
            return i;
        }
    }
    return g_seen.size();
}

// Gives each test a 1024 x 768 screen, a reset keyboard and an empty message log. The log and the
// answer are globals because the window procedure is a plain callback with no way to reach the
// fixture object.
class User32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset(1024, 768);
        seam::ResetKeyboard();
        g_seen.clear();
        g_answer = nullptr;
    }
    void TearDown() override {
        // Cleared before the reset: the lambda may refer to locals of the finished test body, and
        // a message that still reached the dialog procedure during the reset would call it.
        g_answer = nullptr;
        seam::Reset();
        seam::ResetKeyboard();
    }

    // Makes the visible canvas dialog with RecordingDlgProc. The creation messages are already in
    // g_seen on return, so tests interested in later ones clear it first. The 42 is the parameter
    // that WM_INITDIALOG has to carry.
    HWND CreateCanvas() {
        TemplateBuilder t = CanvasTemplate();
        return CreateDialogIndirectParamA(nullptr, t.Get(), nullptr, RecordingDlgProc, 42);
    }

    // The dialog's share of a modal loop, until nothing is left to handle.
    static void Drain(HWND dlg) {
        MSG m;
        // The bound turns a message that keeps coming, such as WM_PAINT for an area nobody
        // validates, into an ordinary failed expectation later on instead of a test that hangs.
        for (int guard = 0; guard < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++guard) {
            if (m.message == WM_QUIT) {
                // Taking WM_QUIT out uses it up, so it is posted again with the same exit code for
                // whoever runs the outer loop. The return must follow at once, or this loop would
                // take it again.
                PostQuitMessage(static_cast<int>(m.wParam));
                return;
            }
            // A TRUE result means the dialog manager has already processed the message,
            // dispatching it where needed. Dispatching it here too would deliver it twice.
            if (!IsDialogMessageA(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
    }

    // Fills the client area through GetDC, outside any paint cycle, so the update region stays as
    // it was. Tests use it to give the window a known colour against which later erasing or
    // drawing shows.
    static void Paint(HWND hwnd, COLORREF color) {
        HDC dc = GetDC(hwnd);
        HBRUSH brush = CreateSolidBrush(color);
        RECT r{};
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        ReleaseDC(hwnd, dc);
    }
};

TEST_F(User32Test, CanvasDialogInitialisesAndKeepsTheRectangleMoveWindowGives) {
    // A work area 30 rows shorter than the screen, so the full-screen metrics used below can be
    // told from the screen's own height: 738, not 768.
    seam::SetWorkArea(RECT{0, 0, 1024, 738});
    HWND dlg = CreateCanvas();
    ASSERT_NE(dlg, nullptr);

    // The font comes first, then WM_INITDIALOG with the caller's parameter.
    ASSERT_EQ(SeenOf(WM_INITDIALOG).size(), 1u);
    EXPECT_EQ(SeenOf(WM_INITDIALOG)[0].lparam, 42);
    ASSERT_EQ(SeenOf(WM_SETFONT).size(), 1u);
    EXPECT_LT(IndexOf(WM_SETFONT), IndexOf(WM_INITDIALOG));
    EXPECT_NE(SendMessageA(dlg, WM_GETFONT, 0, 0), 0);

    // 320 x 201 dialog units in the 8-point font's base units (6 x 13).
    RECT r{};
    GetWindowRect(dlg, &r);
    // Horizontal units are a quarter of the base width and vertical ones an eighth of the base
    // height: 320 * 6 / 4 = 480, and 201 * 13 / 8 = 326.6, rounded to 327.
    EXPECT_EQ(r.right - r.left, 480);
    EXPECT_EQ(r.bottom - r.top, 327);
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_EQ(GetFocus(), dlg);
    EXPECT_EQ(GetActiveWindow(), dlg);
    EXPECT_EQ(GetWindowLongPtrA(dlg, GWL_STYLE) & (WS_POPUP | WS_VISIBLE),
              static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(GetWindowLongPtrA(dlg, GWL_EXSTYLE), WS_EX_APPWINDOW);

    // Drops the messages of creation, so that the counts of one WM_SIZE and one WM_MOVE below
    // belong to MoveWindow alone.
    g_seen.clear();
    // 1024 + 100 = 1124 and 738 + 100 = 838. Placed at -10, -10 the window ends at 1114 and 828,
    // larger than the screen on every side; the size must not be clamped to it.
    int cx = GetSystemMetrics(SM_CXFULLSCREEN) + 100;
    int cy = GetSystemMetrics(SM_CYFULLSCREEN) + 100;
    ASSERT_TRUE(MoveWindow(dlg, -10, -10, cx, cy, TRUE));
    GetWindowRect(dlg, &r);
    EXPECT_EQ(r.left, -10);
    EXPECT_EQ(r.top, -10);
    EXPECT_EQ(r.right, 1114);
    EXPECT_EQ(r.bottom, 828);
    RECT client{};
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, 1124); // no frame: the client area is the whole window
    EXPECT_EQ(client.bottom, 838);

    // Windows' messages for a move with repainting, the size and place as given.
    ASSERT_EQ(SeenOf(WM_SIZE).size(), 1u);
    EXPECT_EQ(SeenOf(WM_SIZE)[0].lparam, MAKELPARAM(1124, 838));
    ASSERT_EQ(SeenOf(WM_MOVE).size(), 1u);
    // Negative coordinates travel as 16-bit halves, -10 as 0xFFF6 in each, so a receiver has to
    // sign-extend them.
    EXPECT_EQ(SeenOf(WM_MOVE)[0].lparam, MAKELPARAM(-10, -10));
    EXPECT_LT(IndexOf(WM_WINDOWPOSCHANGING), IndexOf(WM_WINDOWPOSCHANGED));
    EXPECT_LT(IndexOf(WM_WINDOWPOSCHANGED), IndexOf(WM_SIZE));
    RECT update{};
    // The last argument of MoveWindow asked for a repaint, so the whole new client area is
    // waiting. FALSE here only queries the area and does not erase it.
    EXPECT_TRUE(GetUpdateRect(dlg, &update, FALSE));
    EXPECT_EQ(update.right, 1124);
    EXPECT_EQ(update.bottom, 838);

    DestroyWindow(dlg);
}

// Runs without the fixture, as parsing needs no window. Reading the second control correctly
// depends on getting every variable part of the first one right, because nothing in the format
// points to the next item.
TEST(DialogTemplateTest, ClassicTemplateWithControlsIsReadPastEveryControl) {
    TemplateBuilder t = ClassicTemplateWithControls();
    posix::DialogTemplate parsed;
    ASSERT_TRUE(posix::parse_dialog_template(t.bytes().data(), t.bytes().size(), &parsed));
    EXPECT_FALSE(parsed.extended);
    EXPECT_EQ(parsed.title, "Hi");
    EXPECT_EQ(parsed.face, "MS Sans Serif");
    ASSERT_EQ(parsed.items.size(), 2u);
    EXPECT_EQ(parsed.items[0].id, static_cast<DWORD>(IDOK));
    EXPECT_TRUE(parsed.items[0].window_class.ordinal);
    EXPECT_EQ(parsed.items[0].window_class.id, 0x0080);
    // Id 7 is the last fixed field of the second control. A wrong skip over the button's ordinal
    // class, its title, its empty creation data or the padding would read something else here.
    EXPECT_EQ(parsed.items[1].id, 7u);
    EXPECT_EQ(parsed.items[1].window_class.text, "Edit");
    EXPECT_EQ(parsed.items[1].title.id, 5);
}

// Tries each length from 0 up to one byte short, 0 to 65 for the canvas and 0 to 127 for the
// classic template. Even a cut within the trailing creation data has to be refused, though no
// field read by these tests lies there.
TEST(DialogTemplateTest, EveryTruncationOfATemplateIsRefused) {
    for (TemplateBuilder t : {CanvasTemplate(), ClassicTemplateWithControls()}) {
        const std::vector<uint8_t>& full = t.bytes();
        posix::DialogTemplate parsed;
        // Shows first that the full length is accepted, without which the refusals below would
        // prove nothing.
        EXPECT_TRUE(posix::parse_dialog_template(full.data(), full.size(), &parsed));
        for (size_t n = 0; n < full.size(); ++n) {
            // A copy of exactly n bytes, so that the sanitizer sees any read past the end.
            std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(n));
            // At n = 0 the vector is empty and its data() may be null, so the size has to be
            // checked before the first read.
            EXPECT_FALSE(posix::parse_dialog_template(cut.data(), cut.size(), &parsed)) << n;
        }
    }
}

TEST_F(User32Test, ClassicTemplateMakesADialogWithItsTitleAndPlace) {
    TemplateBuilder t = ClassicTemplateWithControls();
    HWND dlg = CreateDialogIndirectParamA(nullptr, t.Get(), nullptr, RecordingDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    char title[16] = {};
    // The length returned leaves out the terminator, hence 2 for "Hi".
    EXPECT_EQ(GetWindowTextA(dlg, title, sizeof title), 2);
    EXPECT_STREQ(title, "Hi");
    RECT r{};
    GetWindowRect(dlg, &r);
    EXPECT_EQ(r.left, 15); // 10 units * 6 / 4
    EXPECT_EQ(r.top, 33);  // 20 units * 13 / 8, rounded
    // 100 * 6 / 4 = 150 wide, and 50 * 13 / 8 = 81.25, rounded to 81 high.
    EXPECT_EQ(r.right - r.left, 150);
    EXPECT_EQ(r.bottom - r.top, 81);
    EXPECT_FALSE(IsWindowVisible(dlg)); // no WS_VISIBLE in this template
    DestroyWindow(dlg);
}

TEST_F(User32Test, DestroyWindowSendsDestroyThenNcDestroyAndTheHandleGoes) {
    HWND dlg = CreateCanvas();
    ASSERT_NE(dlg, nullptr);
    bool valid_in_ncdestroy = false;
    g_answer = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_NCDESTROY) {
            // Asked from inside the message, since by the time DestroyWindow returns the handle is
            // gone. WM_NCDESTROY is the last message, and a procedure may still use its window
            // while handling it.
            valid_in_ncdestroy = IsWindow(h) != FALSE;
        }
        return FALSE;
    };
    // Left in the queue on purpose, to check further down that destroying the window removes it.
    PostMessageA(dlg, WM_USER + 5, 0, 0);
    g_seen.clear();

    ASSERT_TRUE(DestroyWindow(dlg));
    size_t destroy = IndexOf(WM_DESTROY);
    size_t ncdestroy = IndexOf(WM_NCDESTROY);
    // IndexOf gives g_seen.size() for a message that never came, so both must be shown to be
    // present before their order means anything.
    ASSERT_LT(destroy, g_seen.size());
    ASSERT_LT(ncdestroy, g_seen.size());
    EXPECT_LT(destroy, ncdestroy);
    EXPECT_EQ(SeenOf(WM_DESTROY).size(), 1u);
    EXPECT_TRUE(valid_in_ncdestroy);

    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    MSG m;
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)); // its posted message went with it
    // Clears the thread's error so that the code read below can only come from the failing
    // DestroyWindow.
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(dlg));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageA(dlg, WM_USER, 0, 0));
}

// A window procedure for a plain class that logs into the same g_seen as the dialogs. It does not
// consult g_answer, so every message gets the default handling.
LRESULT CALLBACK LoggingWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    g_seen.push_back(Seen{h, m, w, l});
    return DefWindowProcA(h, m, w, l);
}

TEST_F(User32Test, ChildrenAreDestroyedInsideTheirParentsDestruction) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoggingWndProc;
    wc.lpszClassName = "User32TestLogging";
    RegisterClassA(&wc); // stays registered for the other tests: a second call just fails
    HWND parent = CreateWindowExA(0, "User32TestLogging", "p", WS_POPUP, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "User32TestLogging", "c", WS_CHILD, 5, 5, 10, 10, parent,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    RECT r{};
    // The child is placed in its parent's client coordinates. The parent is a frameless popup at
    // 0, 0, so 5 is also the child's position on the screen.
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(GetParent(child), parent);

    g_seen.clear();
    DestroyWindow(parent);
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : g_seen) {
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) {
            order.emplace_back(s.hwnd, s.message);
        }
    }
    // The parent hears WM_DESTROY while its child still exists, the child then goes completely,
    // and WM_NCDESTROY reaches the parent last. Cleanup in a parent's WM_DESTROY may therefore
    // still use its children.
    std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(child));
}

// A quit request is delivered once the posted messages have run out, not in its turn: the two
// posted after PostQuitMessage still come first. One of them is a thread message without a window,
// which counts the same.
TEST_F(User32Test, QuitComesAfterEveryPostedMessage) {
    HWND dlg = CreateCanvas();
    PostMessageA(dlg, WM_USER + 1, 0, 0);
    PostQuitMessage(3);
    PostMessageA(dlg, WM_USER + 2, 0, 0);
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 3, 0, 0);

    std::vector<UINT> got;
    MSG m;
    BOOL r;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error. Testing for > 0 ends the loop on both,
    // and the check of r afterwards tells which it was.
    while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0) {
        // The canvas is visible and not yet painted, so WM_PAINT may turn up here; it says nothing
        // about the order of posted messages. It is still dispatched, because an area left invalid
        // would bring it back without end.
        if (m.message != WM_PAINT) {
            got.push_back(m.message);
        }
        DispatchMessageA(&m);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_EQ(seam::IdleStalls(), 0);
}

// A handle just destroyed serves as the filter that names no window. The result must be -1 rather
// than a wait for messages that could never come.
TEST_F(User32Test, GetMessageFailsForAWindowFilterThatIsNoWindow) {
    HWND dlg = CreateCanvas();
    DestroyWindow(dlg);
    MSG m;
    SetLastError(0);
    EXPECT_EQ(GetMessageA(&m, dlg, 0, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(User32Test, TheQueueHoldsTenThousandPostedMessagesAndDropsOnlyPressesPastThat) {
    HWND dlg = CreateCanvas();
    // Removes the first paint. Otherwise a WM_PAINT would come up when the queue runs empty, and
    // the loop below would count it among the keys.
    ValidateRect(dlg, nullptr);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(PostMessageA(dlg, WM_USER, static_cast<WPARAM>(i), 0)) << i;
    }
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(dlg, WM_USER, 10000, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    // A key pressed and let go while the queue is full is dropped, both ways.
    seam::PressKey('B');
    seam::ReleaseKey('B');
    // A key still held is not: the thread must learn that it is down.
    seam::PressKey(VK_RSHIFT);
    seam::PressKey(VK_RSHIFT); // its auto-repeat joins it

    MSG m;
    int n = 0;
    WPARAM last = 0;
    std::vector<MSG> keys;
    // Messages are taken but not dispatched, which is enough: the thread's key state moves when a
    // key message is removed from the queue, as the checks below rely on.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_USER) {
            last = m.wParam;
            ++n;
        } else {
            keys.push_back(m);
        }
    }
    EXPECT_EQ(n, 10000);
    EXPECT_EQ(last, 9999u);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_KEYDOWN));
    // The message names the generic VK_SHIFT, while the key state below can still be asked for the
    // right-hand key. The low word of lParam is the repeat count: 2, the press and the repeat that
    // joined it.
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_SHIFT));
    EXPECT_EQ(keys[0].lParam & 0xFFFF, 2);
    EXPECT_TRUE(GetKeyState(VK_RSHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState('B') & 0x8000);
    EXPECT_TRUE(PostMessageA(dlg, WM_USER, 0, 0)); // room again
}

// Auto-repeats that come while their key-down still waits make one message with a repeat
// count, as on Windows; a changed Shift, Ctrl or Alt between them keeps them apart.
TEST_F(User32Test, AutoRepeatsJoinTheirWaitingKeyDown) {
    HWND dlg = CreateCanvas();
    // Gets the messages of creation and the first paint out of the way, so that what follows in
    // the queue is keys.
    Drain(dlg);
    // Empties the queue and returns all but WM_PAINT. TranslateMessage is left out on purpose: it
    // would post WM_CHAR messages among the keys and spoil the counts.
    auto take_keys = [] {
        std::vector<MSG> got;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message != WM_PAINT) {
                got.push_back(m);
            }
            DispatchMessageA(&m);
        }
        return got;
    };
    for (int i = 0; i < 5; ++i) {
        seam::PressKey('A');
    }
    std::vector<MSG> got = take_keys();
    ASSERT_EQ(got.size(), 1u);
    // Read in parts: the low word 0x0005 is the repeat count, 0x1E above it the scan code, and bit
    // 30 is clear because the key was up before.
    EXPECT_EQ(got[0].lParam, 0x001E0005) << "a first press of five strokes, never released";

    // Once taken, the next repeat is a message of its own, marked as a repeat.
    seam::PressKey('A');
    seam::PressKey(VK_LCONTROL);
    seam::PressKey('A');
    seam::PressKey('A');
    seam::ReleaseKey('A');
    seam::ReleaseKey(VK_LCONTROL);
    got = take_keys();
    ASSERT_EQ(got.size(), 5u);
    // Bit 30, the 0x40000000, is now set as A was already down. The count starts again at 1, since
    // the earlier message had left the queue and could not be added to.
    EXPECT_EQ(got[0].lParam, 0x401E0001);
    EXPECT_EQ(got[1].wParam, static_cast<WPARAM>(VK_CONTROL));
    // Two repeats join each other, but not the one from before Ctrl. Merged across it, the program
    // would see all strokes before Ctrl went down and miss that two of them were Ctrl+A.
    EXPECT_EQ(got[2].lParam, 0x401E0002) << "the repeats after Ctrl went down stay apart";
    EXPECT_EQ(got[3].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(got[4].message, static_cast<UINT>(WM_KEYUP));

    // The count saturates rather than wrap into the scan code.
    for (int i = 0; i < 70000; ++i) {
        // 70000 is more than the 16 bits of the count can hold. Added without a limit it would
        // carry into the scan code and turn 0x001E0000 into 0x001F1170; held at the limit it stays
        // 0x001EFFFF.
        seam::PressKey('A');
    }
    got = take_keys();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].lParam, 0x001E0000 | 0xFFFF);
    seam::ReleaseKey('A');
    take_keys();
    EXPECT_FALSE(GetKeyState('A') & 0x8000);
}

// A flood of taps on other keys while modifiers are held, pressed and let go: however far it
// overflows the queue, once the queue is drained the thread's key state is the keys' own and
// the queue never grew past its bound by more than a key's worth.
struct FloodCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and made of
    // letters, digits and underscores.
    const char* name;
    std::vector<UINT> held;     // pressed before the flood
    std::vector<UINT> released; // let go after it
    UINT tapped;                // the key tapped 15,000 times
    bool tap_repeats;           // each tap auto-repeats once before its release
};

// Found by GoogleTest through the argument's type; without it a failing case would be shown as raw
// bytes.
void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture's setup and helpers with a parameter, so each flood runs as a test of its own
// with a fresh keyboard and queue.
class KeyFloodTest : public User32Test, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(KeyFloodTest, KeyStateAfterTheQueueDrainsIsThePhysicalOne) {
    const FloodCase& c = GetParam();
    HWND dlg = CreateCanvas();
    // The queue must be empty before the flood, or leftover messages would count towards the
    // bounds checked below.
    Drain(dlg);
    for (UINT vk : c.held) {
        seam::PressKey(vk);
    }
    // 15,000 taps are 30,000 presses and releases, three times what the queue holds. Nothing is
    // taken out in the meantime, so most of them must be dropped.
    for (int i = 0; i < 15000; ++i) {
        seam::PressKey(c.tapped);
        if (c.tap_repeats) {
            seam::PressKey(c.tapped);
        }
        seam::ReleaseKey(c.tapped);
    }
    for (UINT vk : c.released) {
        seam::ReleaseKey(vk);
    }
    MSG m;
    size_t queued = 0;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Adds 1 for each message but WM_PAINT, which is made on demand when the queue is empty
        // and takes up no place in it.
        queued += m.message != WM_PAINT;
        DispatchMessageA(&m);
    }
    // The lower bound proves that the overflow under test really took place. The upper one allows
    // one more message for each of the 256 virtual keys, enough to tell the thread a key's final
    // position without letting the queue grow with the flood.
    EXPECT_GE(queued, 10000u) << "the flood did not fill the queue";
    EXPECT_LE(queued, 10000u + 256u);
    // The generic keys are checked beside the left and right ones, as they are states of their own
    // that dropped messages could leave behind.
    for (UINT vk :
         std::initializer_list<UINT>{VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL,
                                     VK_RCONTROL, VK_MENU, VK_LMENU, VK_RMENU, c.tapped}) {
        // GetKeyState follows the messages the thread has taken, GetAsyncKeyState the key itself,
        // so with the queue drained the two must agree. Only the high "down" bit is compared; the
        // toggle bit depends on how many presses arrived, and many were dropped.
        EXPECT_EQ((GetKeyState(static_cast<int>(vk)) & 0x8000) != 0,
                  (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0)
            << "virtual key 0x" << std::hex << vk;
    }
}

// The cases differ in where a lost message would hurt: releases that come when the queue is
// already full, keys that must still be down at the end because their released list is empty, and
// floods in which the tapped key is itself a modifier.
INSTANTIATE_TEST_SUITE_P(
    Floods, KeyFloodTest,
    ::testing::Values(
        FloodCase{"CtrlAltHeldThenReleased",
                  {VK_RCONTROL, VK_RMENU},
                  {VK_RMENU, VK_RCONTROL},
                  'A',
                  false},
        FloodCase{"ShiftHeldThenReleased", {VK_RSHIFT}, {VK_RSHIFT}, 'A', false},
        FloodCase{"CtrlAltStillHeld", {VK_LCONTROL, VK_LMENU}, {}, 'A', true},
        FloodCase{"ALetterHeldOverModifierTaps", {'B'}, {}, VK_LSHIFT, false},
        FloodCase{"ControlTappedWithShiftHeld", {VK_RSHIFT}, {VK_RSHIFT}, VK_RCONTROL, true}),
    [](const ::testing::TestParamInfo<FloodCase>& i) { return std::string(i.param.name); });

// A window destroyed while key messages wait for it: they are not delivered, but the thread's
// key state still follows them.
TEST_F(User32Test, KeysWaitingForADestroyedWindowStillMoveTheKeyState) {
    HWND dlg = CreateCanvas();
    seam::PressKey(VK_RCONTROL);
    // The press is taken out here, so the thread believes Ctrl is down. The release and the press
    // of Q that follow stay waiting in the queue when the window goes.
    Drain(dlg);
    ASSERT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
    seam::ReleaseKey(VK_RCONTROL);
    seam::PressKey('Q');
    g_seen.clear();
    DestroyWindow(dlg);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        // The loop may still return messages, but none for the destroyed window.
        EXPECT_NE(m.hwnd, dlg);
    }
    // One change in each direction: the release of Ctrl and the press of Q both took effect though
    // neither was delivered. Otherwise the thread would hold Ctrl down until its next press and
    // release.
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);
    EXPECT_TRUE(GetKeyState('Q') & 0x8000);
}

TEST_F(User32Test, KeyMessagesGoToTheFocusAndPassTheThreadHooksAtRetrieval) {
    HWND dlg = CreateCanvas();
    ValidateRect(dlg, nullptr);
    // A thread hook that throws Ctrl+Break away, as the program's does.
    static int hook_calls = 0;
    // The hook must be a lambda without captures to convert to a plain callback, so its counter is
    // static. It is set back here because a static keeps its value when the test is run repeatedly
    // in one process.
    hook_calls = 0;
    HHOOK hook = SetWindowsHookExA(
        WH_KEYBOARD,
        [](int code, WPARAM vk, LPARAM l) -> LRESULT {
            ++hook_calls;
            // A nonzero result discards the message; everything else is passed along the chain and
            // kept.
            return vk == VK_CANCEL ? 1 : CallNextHookEx(nullptr, code, vk, l);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    // Queued directly rather than through a simulated key, so the virtual key and lParam are
    // exactly those given: scan code 0x46 or 0x1E and a repeat count of 1.
    ASSERT_TRUE(posix::queue_key_message(WM_KEYDOWN, VK_CANCEL, 0x00460001));
    ASSERT_TRUE(posix::queue_key_message(WM_KEYDOWN, 'A', 0x001E0001));
    EXPECT_EQ(hook_calls, 0); // hooks run when a message is taken, not when it is queued

    MSG m;
    // Looking without removing leaves the hook uncalled, so a message that is peeked at and then
    // taken is not counted twice.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(hook_calls, 0);
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.hwnd, dlg);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(m.lParam, 0x001E0001);
    // One GetMessageA call ran the hook twice: once for the Break, which was thrown away, and once
    // for the A it then returned. The caller never sees that something was skipped.
    EXPECT_EQ(hook_calls, 2);
    EXPECT_TRUE(GetKeyState('A') & 0x8000); // the thread's state follows the message taken
    // The hook belongs to the thread, not to the window, and would go on seeing keys in later
    // tests.
    UnhookWindowsHookEx(hook);
}

struct DialogKeyCase {
    const char* name;
    UINT vk;
    LRESULT dlg_code;  // what the dialog answers to WM_GETDLGCODE
    UINT default_id;   // DM_SETDEFID first, when not 0
    WPARAM command;    // the WM_COMMAND id expected, 0 for none
    bool reaches_proc; // whether the WM_KEYDOWN itself reaches the dialog procedure
};

class DialogKeyTest : public User32Test, public ::testing::WithParamInterface<DialogKeyCase> {};

TEST_P(DialogKeyTest, IsDialogMessageKeepsNavigationAndTurnsEscapeAndEnterIntoCommands) {
    const DialogKeyCase& c = GetParam();
    HWND dlg = CreateCanvas();
    if (c.default_id) {
        // Done before the answer is installed and the log is cleared, so the dialog's own handling
        // stores the id and the message is not counted below.
        SendMessageA(dlg, DM_SETDEFID, c.default_id, 0);
    }
    g_answer = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_GETDLGCODE) {
            // A dialog procedure's return value says only whether it handled the message. The
            // actual result goes into DWLP_MSGRESULT, and TRUE tells the dialog manager to use it.
            SetWindowLongPtrA(h, DWLP_MSGRESULT, c.dlg_code);
            return TRUE;
        }
        return FALSE;
    };
    g_seen.clear();
    // Built by hand and never queued, so neither the focus nor the keyboard state decides where it
    // goes. The lParam of 1 is a repeat count of one.
    MSG msg{dlg, WM_KEYDOWN, c.vk, 1, 0, {0, 0}};
    // TRUE in every case, the plain letter included: IsDialogMessageA dispatches by itself what it
    // does not use. Whether the key reached the procedure is therefore checked separately.
    EXPECT_TRUE(IsDialogMessageA(dlg, &msg));

    std::vector<Seen> commands = SeenOf(WM_COMMAND);
    if (c.command) {
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(LOWORD(commands[0].wparam), c.command);
    } else {
        EXPECT_TRUE(commands.empty());
    }
    EXPECT_EQ(SeenOf(WM_KEYDOWN).size(), c.reaches_proc ? 1u : 0u);
    EXPECT_TRUE(IsWindow(dlg)); // a command alone closes nothing
    DestroyWindow(dlg);
}

// In the first rows the dialog wants nothing special: Escape and Enter become commands, Tab and
// the arrows are used up by navigation, other keys pass through. The last three rows repeat such
// keys with the matching DLGC_ flag, which hands them to the procedure instead.
INSTANTIATE_TEST_SUITE_P(
    DialogKeys, DialogKeyTest,
    ::testing::Values(DialogKeyCase{"Escape", VK_ESCAPE, 0, 0, IDCANCEL, false},
                      DialogKeyCase{"Enter", VK_RETURN, 0, 0, IDOK, false},
                      DialogKeyCase{"EnterWithDefault", VK_RETURN, 0, 7, 7, false},
                      DialogKeyCase{"Tab", VK_TAB, 0, 0, 0, false},
                      DialogKeyCase{"Left", VK_LEFT, 0, 0, 0, false},
                      DialogKeyCase{"Right", VK_RIGHT, 0, 0, 0, false},
                      DialogKeyCase{"Up", VK_UP, 0, 0, 0, false},
                      DialogKeyCase{"Down", VK_DOWN, 0, 0, 0, false},
                      DialogKeyCase{"Letter", 'A', 0, 0, 0, true},
                      DialogKeyCase{"Delete", VK_DELETE, 0, 0, 0, true},
                      DialogKeyCase{"ArrowsWanted", VK_DOWN, DLGC_WANTARROWS, 0, 0, true},
                      DialogKeyCase{"TabWanted", VK_TAB, DLGC_WANTTAB, 0, 0, true},
                      DialogKeyCase{"EscapeWanted", VK_ESCAPE, DLGC_WANTMESSAGE, 0, 0, true}),
    [](const ::testing::TestParamInfo<DialogKeyCase>& i) { return std::string(i.param.name); });

TEST_F(User32Test, IsDialogMessageLeavesOtherWindowsMessagesAlone) {
    HWND dlg = CreateCanvas();
    HWND other = seam::CreateTestWindow(RECT{0, 0, 10, 10});
    // Escape is chosen because it would turn into a cancel command if the dialog wrongly took the
    // message for its own.
    MSG msg{other, WM_KEYDOWN, VK_ESCAPE, 1, 0, {0, 0}};
    g_seen.clear();
    EXPECT_FALSE(IsDialogMessageA(dlg, &msg));
    EXPECT_TRUE(g_seen.empty());
    DestroyWindow(dlg);
}

// How a close reaches the canvas: the keys Alt+F4, or the window manager's close button.
struct CloseCase {
    const char* name;
    std::function<void(HWND)> trigger;
};

// Runs the same check for each way of closing, so both have to arrive by the same route:
// WM_SYSCOMMAND, then WM_CLOSE.
class CloseTest : public User32Test, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsInOneWmCloseThatTheDialogMayRefuse) {
    HWND dlg = CreateCanvas();
    // Answers TRUE to WM_CLOSE alone. That counts as handled, so the default, which would turn the
    // close into a cancel command, must not run; the empty WM_COMMAND list below confirms it.
    g_answer = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_CLOSE; };
    g_seen.clear();
    GetParam().trigger(dlg);
    Drain(dlg);

    std::vector<Seen> syscommands = SeenOf(WM_SYSCOMMAND);
    ASSERT_EQ(syscommands.size(), 1u);
    // The low four bits of the command are used by the system itself and have to be masked off
    // before comparing.
    EXPECT_EQ(syscommands[0].wparam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(SeenOf(WM_CLOSE).size(), 1u);
    EXPECT_LT(IndexOf(WM_SYSCOMMAND), IndexOf(WM_CLOSE));
    EXPECT_TRUE(IsWindow(dlg)); // the procedure answered WM_CLOSE itself
    EXPECT_TRUE(SeenOf(WM_COMMAND).empty());
    DestroyWindow(dlg);
}

INSTANTIATE_TEST_SUITE_P(
    CloseTriggers, CloseTest,
    ::testing::Values(CloseCase{"AltF4",
                                [](HWND) {
                                    // F4 goes down while Alt is held, which makes it a system key;
                                    // its default handling is what produces SC_CLOSE. All four
                                    // strokes wait in the queue until Drain takes them.
                                    seam::PressKey(VK_LMENU);
                                    seam::PressKey(VK_F4);
                                    seam::ReleaseKey(VK_F4);
                                    seam::ReleaseKey(VK_LMENU);
                                }},
                      CloseCase{"WindowManager", [](HWND dlg) { seam::CloseRequest(dlg); }}),
    [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

TEST_F(User32Test, ADialogsDefaultCloseIsCancelAndAPlainWindowsIsDestruction) {
    HWND dlg = CreateCanvas();
    g_seen.clear();
    seam::CloseRequest(dlg);
    Drain(dlg);
    // No answer is installed here, so the dialog's default handling runs: WM_CLOSE becomes the
    // command IDCANCEL and the window itself stays. Closing it is up to the program.
    ASSERT_EQ(SeenOf(WM_COMMAND).size(), 1u);
    EXPECT_EQ(LOWORD(SeenOf(WM_COMMAND)[0].wparam), IDCANCEL);
    EXPECT_TRUE(IsWindow(dlg));

    HWND plain = seam::CreateTestWindow(RECT{0, 0, 10, 10});
    seam::CloseRequest(plain);
    MSG m;
    // A plain message loop without IsDialogMessageA, as this window is no dialog. Here the default
    // handling of the close destroys the window.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&m);
    }
    EXPECT_FALSE(IsWindow(plain));
    DestroyWindow(dlg);
}

TEST_F(User32Test, F1BecomesWmHelpAboutTheWindow) {
    HWND dlg = CreateCanvas();
    g_seen.clear();
    HELPINFO info{};
    g_answer = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        if (m == WM_HELP) {
            // The structure is copied because the pointer in lParam is good only while the message
            // is being handled.
            info = *reinterpret_cast<HELPINFO*>(l);
            return TRUE;
        }
        return FALSE;
    };
    seam::PressKey(VK_F1);
    seam::ReleaseKey(VK_F1);
    Drain(dlg);
    ASSERT_EQ(SeenOf(WM_HELP).size(), 1u);
    EXPECT_EQ(info.cbSize, sizeof(HELPINFO));
    EXPECT_EQ(info.iContextType, HELPINFO_WINDOW);
    EXPECT_EQ(info.hItemHandle, dlg);
    DestroyWindow(dlg);
}

struct EraseCase {
    const char* name;
    bool black_brush; // the dialog answers WM_CTLCOLORDLG with a black brush, else with 0
    COLORREF expected;
};

class ExposeTest : public User32Test, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(ExposeTest, AnUncoveredAreaIsErasedToTheDialogBrushAtTheNextPaint) {
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HWND dlg = CreateCanvas();
    g_answer = [&](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_CTLCOLORDLG && GetParam().black_brush) {
            return reinterpret_cast<INT_PTR>(black);
        }
        return FALSE;
    };
    // Must come before the white fill. If the area invalid since creation were still pending, the
    // next paint would erase the whole window and not just the uncovered part.
    Drain(dlg); // the first paint
    Paint(dlg, RGB(255, 255, 255));
    RECT uncovered{100, 50, 300, 150};
    seam::Expose(dlg, &uncovered);
    EXPECT_EQ(seam::Pixel(dlg, 150, 100), RGB(255, 255, 255)); // not before the paint

    // Taken after the exposure but before the paint, so that a higher count later can only come
    // from the paint.
    int presents = posix::headless::state().presents;
    Drain(dlg);
    // The rectangle runs from 100 to 300 and from 50 to 150, right and bottom edges excluded: 200
    // * 100 pixels. That is why x = 300 below already counts as outside.
    EXPECT_EQ(seam::CountPixels(dlg, uncovered, GetParam().expected), 200 * 100);
    EXPECT_EQ(seam::Pixel(dlg, 99, 100), RGB(255, 255, 255)); // outside stays as painted
    EXPECT_EQ(seam::Pixel(dlg, 300, 100), RGB(255, 255, 255));
    EXPECT_GT(posix::headless::state().presents, presents); // and it reached the screen
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(dlg, &update, FALSE));
    DestroyWindow(dlg);
    // Deleted after the window, since the dialog may ask for the brush as long as it exists.
    DeleteObject(black);
}

INSTANTIATE_TEST_SUITE_P(
    EraseBrushes, ExposeTest,
    ::testing::Values(EraseCase{"CtlColorBrush", true, RGB(0, 0, 0)},
                      EraseCase{"SystemFace", false, GetSysColor(COLOR_3DFACE)}),
    [](const ::testing::TestParamInfo<EraseCase>& i) { return std::string(i.param.name); });

TEST_F(User32Test, PaintComesOnlyWhenTheQueueIsEmptyAndOnlyForVisibleWindows) {
    HWND dlg = CreateCanvas();
    HWND hidden = seam::CreateTestWindow(RECT{0, 0, 50, 50});
    ShowWindow(hidden, SW_HIDE);
    // The hidden window has an invalid area too, so it would get a WM_PAINT if visibility were not
    // considered.
    InvalidateRect(hidden, nullptr, TRUE);
    InvalidateRect(dlg, nullptr, TRUE);
    PostMessageA(dlg, WM_USER + 1, 0, 0);
    PostMessageA(dlg, WM_USER + 2, 0, 0);

    std::vector<UINT> order;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        EXPECT_NE(m.hwnd, hidden);
        DispatchMessageA(&m); // the default WM_PAINT validates
        // Ends the test when a paint does not validate its window, which would otherwise keep this
        // loop running for good.
        ASSERT_LT(order.size(), 10u) << "WM_PAINT keeps coming";
    }
    // A single WM_PAINT, though the canvas was invalid from its creation and was invalidated
    // again: invalid areas add up and are not queued one by one.
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT}));
}

TEST_F(User32Test, BeginPaintErasesFirstAndDrawsOnlyInsideTheInvalidArea) {
    HWND dlg = CreateCanvas();
    Drain(dlg);
    Paint(dlg, RGB(255, 0, 0));
    RECT area{10, 10, 20, 20};
    InvalidateRect(dlg, &area, TRUE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(dlg, &ps);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ps.rcPaint.left, 10);
    EXPECT_EQ(ps.rcPaint.bottom, 20);
    EXPECT_FALSE(ps.fErase); // the dialog erased it
    EXPECT_EQ(seam::Pixel(dlg, 15, 15), GetSysColor(COLOR_3DFACE));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // Far larger than the window, so that only the clipping of the paint DC can keep the fill
    // inside the invalid area. What remains is 10 * 10 = 100 blue pixels.
    RECT all{0, 0, 1000, 1000};
    FillRect(dc, &all, blue);
    EndPaint(dlg, &ps);
    DeleteObject(blue);
    EXPECT_EQ(seam::CountPixels(dlg, RECT{0, 0, 480, 327}, RGB(0, 0, 255)), 100);
    EXPECT_EQ(seam::Pixel(dlg, 9, 15), RGB(255, 0, 0));
    MSG m;
    // BeginPaint has validated the area, so no further paint is due.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyWindow(dlg);
    // Counted after the window is gone and the brush deleted, so the font made for the dialog must
    // have been released along with it.
    EXPECT_EQ(seam::LiveGdiObjects(), 0u);
}

TEST_F(User32Test, MouseMovesGoToTheWindowUnderThePointInClientCoordinates) {
    HWND dlg = CreateCanvas();
    MoveWindow(dlg, -10, -10, 1124, 868, TRUE);
    Drain(dlg);
    g_seen.clear();
    seam::MoveMouse(90, 40);
    seam::MoveMouse(100, 50); // replaces the move still queued
    Drain(dlg);
    std::vector<Seen> moves = SeenOf(WM_MOUSEMOVE);
    ASSERT_EQ(moves.size(), 1u);
    // Relative to the client area, whose corner lies at -10, -10: the screen point 100, 50 becomes
    // 110, 60. The cursor position below stays in screen coordinates.
    EXPECT_EQ(moves[0].lparam, MAKELPARAM(110, 60));
    POINT pt{};
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 100);
    DestroyWindow(dlg);
}

TEST_F(User32Test, ScreenSaverFlagReturnsThePreviousValueAndReachesTheDesktop) {
    struct Step {
        UINT on;
        BOOL previous;
    };
    // Each value is set twice in a row. The second call must report the value just set, which
    // tells a remembered state from one that merely reports the opposite of the new flag.
    for (Step s : {Step{TRUE, FALSE}, Step{TRUE, TRUE}, Step{FALSE, TRUE}, Step{FALSE, FALSE}}) {
        // 77 is neither TRUE nor FALSE, so a call that leaves the variable untouched is noticed.
        int32_t previous = 77; // the program passes a 32-bit variable
        ASSERT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, s.on, &previous, 0));
        EXPECT_EQ(previous, s.previous);
        EXPECT_EQ(seam::ScreensaverInhibited(), s.on != FALSE);
    }
    RECT work{};
    seam::SetWorkArea(RECT{0, 30, 1024, 768});
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.top, 30);
}

TEST_F(User32Test, IconsLoadDrawAndReachTheWindow) {
    HICON app = LoadIconA(nullptr, IDI_APPLICATION);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(LoadIconA(nullptr, IDI_APPLICATION), app); // shared
    HICON own = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128));
    EXPECT_NE(own, nullptr);
    EXPECT_EQ(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(4321)), nullptr);

    HWND dlg = CreateCanvas();
    // WM_SETICON returns the icon it replaces: 0 at first, then the one set by the previous call.
    EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app)), 0);
    EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(own)),
              reinterpret_cast<LRESULT>(app));
    EXPECT_EQ(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(own));

    Paint(dlg, RGB(0, 0, 0));
    HDC dc = GetDC(dlg);
    EXPECT_TRUE(DrawIcon(dc, 40, 40, app));
    ReleaseDC(dlg, dc);
    // A 32 x 32 square at 40, 40. The icon may have black or transparent pixels itself, so the
    // number still black is measured rather than assumed.
    long black_inside = seam::CountPixels(dlg, RECT{40, 40, 72, 72}, RGB(0, 0, 0));
    EXPECT_LT(black_inside, 32 * 32); // something was drawn there
    // Every pixel of the 480 x 327 window was black; the only ones missing may be those the icon
    // changed within its square.
    EXPECT_EQ(seam::CountPixels(dlg, RECT{0, 0, 480, 327}, RGB(0, 0, 0)),
              480 * 327 - (32 * 32 - black_inside)); // and nowhere else
    EXPECT_TRUE(DestroyIcon(app));
    DestroyWindow(dlg);
}

} // namespace

// What one DC drew reaches the screen as a few boxes: apart where they lie far from each other
// (a shape and the banner), joined where they overlap or touch and joining wastes little.
// Boxes filled with one colour reach the desktop as fills, apart from the boxes to copy; a fill
// over the whole surface that already holds its colour changes nothing and is shown all the
// same; the pixels are right whichever way a box is shown.
TEST_F(User32Test, ReleaseDCPresentsOneColourBoxesAsFills) {
    HWND w = seam::CreateTestWindow(RECT{0, 0, 400, 300});
    const RECT whole{0, 0, 400, 300};
    const RECT part{10, 20, 110, 80};
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // What one GetDC and ReleaseDC pair draws and what must come of it: the fills and the boxes to
    // copy, both in the order they are presented, and a few pixels read back afterwards.
    struct Step {
        const char* name;
        std::function<void(HDC)> draw;
        std::vector<posix::SolidFill> fills;
        std::vector<RECT> boxes;
        std::vector<std::pair<POINT, COLORREF>> pixels;
    };
    // The steps build on each other in one window, so their order matters: each starts from the
    // picture the one before it left.
    const Step steps[] = {
        {"a new window filled black",
         [&](HDC dc) { FillRect(dc, &whole, black); },
         {{whole, RGB(0, 0, 0)}},
         {},
         {{{0, 0}, RGB(0, 0, 0)}, {{399, 299}, RGB(0, 0, 0)}}},
        {"a shape, then all of it red",
         [&](HDC dc) {
             // The shape's box is still presented for copying although the fill has covered it.
             // Its pixel at 60, 60 must be red by then, so the copy shows the final contents and
             // not the shape.
             Rectangle(dc, 50, 50, 90, 90);
             FillRect(dc, &whole, red);
         },
         {{whole, RGB(200, 0, 0)}},
         {{50, 50, 90, 90}},
         {{{60, 60}, RGB(200, 0, 0)}, {{399, 299}, RGB(200, 0, 0)}}},
        {"a black rectangle with a black outline over all of it, then a shape",
         [&](HDC dc) {
             // With the default black pen and a black brush, outline and inside are one colour,
             // which lets the whole rectangle count as a fill. Restoring the old brush makes the
             // following shape white inside again, as the pixel at 220, 120 shows.
             HGDIOBJ old = SelectObject(dc, black);
             Rectangle(dc, 0, 0, 400, 300);
             SelectObject(dc, old);
             Rectangle(dc, 200, 100, 240, 140);
         },
         {{whole, RGB(0, 0, 0)}},
         {{200, 100, 240, 140}},
         {{{60, 60}, RGB(0, 0, 0)},
          {{200, 100}, RGB(0, 0, 0)},
          {{220, 120}, RGB(255, 255, 255)},
          {{300, 200}, RGB(0, 0, 0)}}},
        {"all of it black after that shape: painted, the shape goes",
         [&](HDC dc) { FillRect(dc, &whole, black); },
         {{whole, RGB(0, 0, 0)}},
         {},
         {{{220, 120}, RGB(0, 0, 0)}}},
        {"a part red: the rest stays",
         [&](HDC dc) { FillRect(dc, &part, red); },
         {{part, RGB(200, 0, 0)}},
         {},
         {{{10, 20}, RGB(200, 0, 0)}, {{109, 79}, RGB(200, 0, 0)}, {{110, 80}, RGB(0, 0, 0)}}},
        {"all of it black again: painted, as it was not all black",
         [&](HDC dc) { FillRect(dc, &whole, black); },
         {{whole, RGB(0, 0, 0)}},
         {},
         {{{10, 20}, RGB(0, 0, 0)}, {{109, 79}, RGB(0, 0, 0)}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        HDC dc = GetDC(w);
        step.draw(dc);
        // Read after drawing and right before the release: however many calls were made on the DC,
        // it is the release that presents, and it does so once.
        const int before = posix::headless::state().presents;
        ReleaseDC(w, dc);
        ASSERT_EQ(before + 1, posix::headless::state().presents);
        // A reference into the driver's live state, which describes the latest present only, so it
        // has to be checked before the next step releases its DC.
        const auto& fills = posix::headless::state().last_fills;
        ASSERT_EQ(step.fills.size(), fills.size());
        for (size_t i = 0; i < fills.size(); ++i) {
            EXPECT_TRUE(same(step.fills[i].box, fills[i].box)) << i;
            EXPECT_EQ(step.fills[i].color, fills[i].color) << i;
        }
        const auto& boxes = posix::headless::state().last_present;
        ASSERT_EQ(step.boxes.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(same(step.boxes[i], boxes[i])) << i;
        }
        for (const auto& [at, color] : step.pixels) {
            EXPECT_EQ(color, seam::Pixel(w, at.x, at.y)) << at.x << "," << at.y;
        }
    }
    DeleteObject(red);
    seam::DestroyTestWindow(w);
}

// Each case draws its rectangles on one DC and compares the boxes that the release presents. One
// window serves all cases, since a present covers just what its own DC drew.
TEST_F(User32Test, ReleaseDCPresentsTheDrawnBoxesApartOrJoined) {
    struct Case {
        const char* name;
        std::vector<RECT> drawn;
        std::vector<RECT> presented; // empty: at most eight, covering every drawn box
    };
    std::vector<RECT> scattered;
    // Twelve boxes of 10 x 10 along a diagonal, with none touching another; the last ends at 890,
    // 670, still inside the window. They are more than the eight a present may have, so some must
    // be joined although that wastes area.
    for (int i = 0; i < 12; ++i) {
        scattered.push_back(RECT{i * 80, i * 60, i * 80 + 10, i * 60 + 10});
    }
    // Joining goes by the area wasted. The two overlapping squares cover 9,800 pixels of a joint
    // 10,000 and become one; the crossing bars cover 33,600 of a joint 700,000 and stay apart. In
    // the case with a third box, the first two are 40 rows apart until it fills the gap, so a late
    // box must be able to merge earlier ones.
    const Case cases[] = {
        {"far apart",
         {{10, 10, 50, 50}, {500, 400, 600, 500}},
         {{10, 10, 50, 50}, {500, 400, 600, 500}}},
        {"lines of text, one under the other",
         {{100, 0, 300, 20}, {90, 20, 310, 40}},
         {{90, 0, 310, 40}}},
        {"overlapping, little waste",
         {{10, 10, 100, 100}, {20, 20, 110, 110}},
         {{10, 10, 110, 110}}},
        {"crossing, the joint box mostly empty",
         {{0, 100, 1000, 120}, {490, 0, 510, 700}},
         {{0, 100, 1000, 120}, {490, 0, 510, 700}}},
        {"one inside the other", {{10, 10, 100, 100}, {20, 20, 30, 30}}, {{10, 10, 100, 100}}},
        {"a third joining the first two",
         {{0, 0, 100, 20}, {0, 60, 100, 80}, {0, 20, 100, 60}},
         {{0, 0, 100, 80}}},
        {"many scattered", scattered, {}},
    };
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    HWND w = seam::CreateTestWindow(RECT{0, 0, 1024, 768});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDC dc = GetDC(w);
        for (const RECT& r : c.drawn) {
            // White inside a black outline: pixels to copy, not one colour.
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
        }
        const int before = posix::headless::state().presents;
        ReleaseDC(w, dc);
        ASSERT_EQ(before + 1, posix::headless::state().presents);
        const std::vector<RECT>& shown = posix::headless::state().last_present;
        if (!c.presented.empty()) {
            ASSERT_EQ(c.presented.size(), shown.size());
            // The comparison goes by position, so the expected boxes must be listed in the order
            // in which they are presented.
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_TRUE(same(c.presented[i], shown[i]))
                    << i << ": " << shown[i].left << "," << shown[i].top << "," << shown[i].right
                    << "," << shown[i].bottom;
            }
            continue;
        }
        EXPECT_LE(shown.size(), 8u);
        for (const RECT& r : c.drawn) {
            bool covered = false;
            for (const RECT& s : shown) {
                RECT both;
                // A drawn box counts as covered when one presented box holds all of it, that is
                // when their intersection equals the drawn box. Being covered piecemeal by several
                // would not pass.
                covered = covered || (IntersectRect(&both, &r, &s) && same(both, r));
            }
            EXPECT_TRUE(covered) << r.left << "," << r.top << " left out";
        }
    }
    DestroyWindow(w);
}
