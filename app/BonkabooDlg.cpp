// The canvas window: placement, the keyboard lockdown, key commands, and what it refuses.
#include "BonkabooDlg.h"

#include "lockdown/lockdown.h"
#include "play/painter.h"
#include "play/sound_flag.h"
#include "settings/settings.h"
#include "play/strokes.h"

int g_nPrevScreenSaverState = 0;

CBonkabooDlg::CBonkabooDlg(CWnd* pParent) : CDialog(CBonkabooDlg::IDD, pParent) {
    m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    // Tell the system a screen saver runs, so that its keys are not live; the profile is
    // not written.
    ::SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, &g_nPrevScreenSaverState, 0);
    DisableTaskKeys(TRUE);
}

CBonkabooDlg::~CBonkabooDlg() {
    ::SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, &g_nPrevScreenSaverState, 0);
    DisableTaskKeys(FALSE);
}

void CBonkabooDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}

BEGIN_MESSAGE_MAP(CBonkabooDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_KEYDOWN()
ON_WM_CLOSE()
ON_WM_MOUSEMOVE()
ON_WM_HELPINFO()
END_MESSAGE_MAP()

BOOL CBonkabooDlg::PreTranslateMessage(MSG* pMsg) {
    // Escape and Enter would be cancel and OK to the dialog processing: they go no further.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) {
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CBonkabooDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Overhang the full-screen area so that no edge of the dialog shows.
    int cy = ::GetSystemMetrics(SM_CYFULLSCREEN) + 100;
    int cx = ::GetSystemMetrics(SM_CXFULLSCREEN) + 100;
    MoveWindow(-10, -10, cx, cy);

    // Through the queue, so the wipe comes once the window shows, like a real key.
    PostMessage(WM_KEYDOWN, KEY_STARTUP_CLEAR, 0);
    return TRUE;
}

void CBonkabooDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        int cxIcon = ::GetSystemMetrics(SM_CXICON);
        int cyIcon = ::GetSystemMetrics(SM_CYICON);
        RECT rect;
        GetClientRect(&rect);
        int x = (rect.right - rect.left - cxIcon + 1) / 2;
        int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        // Erased to the dialog background; the shapes come back only with new strokes.
        CDialog::OnPaint();
    }
}

HCURSOR CBonkabooDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CBonkabooDlg::OnKeyDown(UINT nChar, UINT, UINT) {
    // Ctrl+Alt, without Shift, and the key: read in that order, stopping at the first miss.
    bool bChord =
        ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) < 0 && ::GetKeyState(VK_SHIFT) >= 0;
    if (bChord && nChar == VK_F8) {
        SaveSoundSetting();
        DestroyWindow();
        // The window is gone: this draws nothing but still beeps and counts.
        HandleStroke(m_hWnd);
    } else if (bChord && nChar == VK_F4) {
        g_bSound = g_bSound ? 0 : 1;
        HandleStroke(m_hWnd);
    } else if (nChar == KEY_STARTUP_CLEAR) {
        ClearCanvas(m_hWnd);
    } else if (nChar == VK_DELETE) {
        ClearCanvas(m_hWnd);
        HandleStroke(m_hWnd);
    } else {
        HandleStroke(m_hWnd);
    }
}

void CBonkabooDlg::OnClose() {
    // The window cannot be closed: not by the system's close command, nor by Alt+F4.
}

void CBonkabooDlg::OnMouseMove(UINT, CPoint) {
    // The mouse does nothing.
}

BOOL CBonkabooDlg::OnHelpInfo(HELPINFO*) {
    // Answered, so that F1 starts no help.
    return TRUE;
}
