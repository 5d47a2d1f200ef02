// The framework's dialog class on the headless driver: modal results, maps, colours, names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/afxwin.h"
#include "script.h"
#include "testing/seam.h"
#include "testing/window_seam.h"

namespace {

// The program's own dialog template, as embedded in the test binary.
const UINT kTemplate = 102;

// A dialog that records what reaches its handlers.
class CProbeDlg : public CDialog {
  public:
    CProbeDlg() : CDialog(kTemplate) {}

    int inits = 0;
    int cancels = 0;
    CPoint mouse{-1000, -1000};

  protected:
    BOOL OnInitDialog() override {
        ++inits;
        return CDialog::OnInitDialog();
    }
    void OnCancel() override { ++cancels; }
    afx_msg void OnMouseMove(UINT, CPoint point) { mouse = point; }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

class FrameworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset(1024, 768);
        ASSERT_NE(AfxGetApp(), nullptr);
        AfxGetApp()->m_pMainWnd = NULL;
        script::Start();
    }
    void TearDown() override {
        AfxGetApp()->m_pMainWnd = NULL;
        AfxWinTerm();
        // A quit message a test left behind must not end the next test's loop.
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        }
        seam::Reset();
    }
    void Then(std::function<void()> step) { script::Then(std::move(step)); }

    CProbeDlg dlg;
};

TEST_F(FrameworkTest, DoModalReturnsTheEndDialogResultAndDestroysTheWindow) {
    HWND hwnd = NULL;
    Then([&] {
        hwnd = dlg.m_hWnd;
        dlg.EndDialog(42);
    });
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(FrameworkTest, MainWindowDestroyedEndsTheLoopWithMinusOneAndQuitZero) {
    AfxGetApp()->m_pMainWnd = &dlg;
    Then([&] { dlg.DestroyWindow(); });
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
    // The loop re-posts the quit message it ended on, for the loop outside it.
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(FrameworkTest, QuitMessageEndsTheLoopAndIsPostedAgainWithItsCode) {
    HWND hwnd = NULL;
    Then([&] {
        hwnd = dlg.m_hWnd;
        PostQuitMessage(7);
    });
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_FALSE(IsWindow(hwnd));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(FrameworkTest, BaseMapsAndOwnMapAnswerSentMessages) {
    Then([&] {
        // IDCANCEL is in CDialog's map and calls the override; the mouse handler is the
        // probe's own and sees signed client coordinates.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        dlg.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(-5, 300));
        dlg.EndDialog(1);
    });
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(dlg.cancels, 1);
    EXPECT_EQ(dlg.mouse.x, -5);
    EXPECT_EQ(dlg.mouse.y, 300);
}

TEST_F(FrameworkTest, DialogColoursPaintTheUncoveredBackgroundAndSetTheTextColour) {
    AfxGetApp()->SetDialogBkColor(RGB(0, 0, 255), RGB(255, 255, 0));
    COLORREF text = CLR_INVALID;
    long blue = -1;
    RECT area{10, 10, 60, 40};
    Then([&] {
        HDC dc = GetDC(dlg.m_hWnd);
        LRESULT brush = dlg.SendMessage(WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                        reinterpret_cast<LPARAM>(dlg.m_hWnd));
        text = GetTextColor(dc);
        ReleaseDC(dlg.m_hWnd, dc);
        EXPECT_NE(brush, 0);
        seam::Expose(dlg.m_hWnd, &area);
    });
    Then([&] {
        blue = seam::CountPixels(dlg.m_hWnd, area, RGB(0, 0, 255));
        dlg.EndDialog(1);
    });
    EXPECT_EQ(dlg.DoModal(), 1);
    EXPECT_EQ(text, RGB(255, 255, 0));
    EXPECT_EQ(blue, 50 * 30);
}

TEST_F(FrameworkTest, ApplicationIsNamedAfterItsExecutable) {
    CWinApp* app = AfxGetApp();
    app->SetCurrentHandles(GetModuleHandleA(NULL));
    ASSERT_NE(app->m_pszAppName, nullptr);
    EXPECT_STREQ(app->m_pszAppName, "unit_tests");
}

} // namespace
