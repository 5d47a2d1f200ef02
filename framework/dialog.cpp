// CDialog: a dialog from a template resource, its dialog procedure and its modal loop.
#include "afxwin.h"

namespace {
// The dialog DoModal is creating: it takes over its window at the window's first message.
CDialog* g_pDlgInit = nullptr;
} // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, CDialog::HandleInitDialog)
ON_MESSAGE(WM_CTLCOLORDLG, CDialog::OnCtlColorDlg)
ON_COMMAND(IDOK, CDialog::OnOK)
ON_COMMAND(IDCANCEL, CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
    if (g_pDlgInit == this) {
        g_pDlgInit = nullptr;
    }
}

INT_PTR CALLBACK CDialog::AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd == nullptr) {
        CDialog* pDlg = g_pDlgInit;
        if (pDlg == nullptr && message == WM_INITDIALOG) {
            pDlg = reinterpret_cast<CDialog*>(lParam);
        }
        if (pDlg == nullptr || !pDlg->Attach(hWnd)) {
            return FALSE;
        }
        g_pDlgInit = nullptr;
        pDlg->SubclassWindowProc();
        pWnd = pDlg;
    }
    // Once the window is subclassed, WM_INITDIALOG reaches the map through AfxWndProc; it
    // comes here only when it was the window's first message.
    if (message == WM_INITDIALOG) {
        return static_cast<INT_PTR>(CWnd::AfxWndProc(hWnd, message, wParam, lParam));
    }
    return FALSE;
}

INT_PTR CDialog::DoModal() {
    HWND hWndParent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : NULL;
    m_nModalResult = -1;
    // Set before creation, so that EndDialog called from OnInitDialog holds.
    m_bContinueModal = TRUE;
    g_pDlgInit = this;
    HWND hWnd =
        ::CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDTemplate), hWndParent,
                             &CDialog::AfxDlgProc, reinterpret_cast<LPARAM>(this));
    if (g_pDlgInit == this) {
        g_pDlgInit = nullptr;
    }
    if (hWnd == NULL) {
        if (m_hWnd != NULL) {
            Detach();
        }
        m_bContinueModal = FALSE;
        return -1;
    }
    if (m_bContinueModal) {
        RunModalLoop();
    }
    m_bContinueModal = FALSE;
    if (m_hWnd != NULL) {
        DestroyWindow();
    }
    return m_nModalResult;
}

void CDialog::RunModalLoop() {
    MSG msg;
    while (m_bContinueModal) {
        BOOL bResult = ::GetMessageA(&msg, NULL, 0, 0);
        if (bResult == 0) {
            // Leave the quit message for the loop outside this one.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (bResult == -1) {
            break;
        }
        CWinApp* pApp = AfxGetApp();
        BOOL bHandled = FALSE;
        if (pApp != nullptr) {
            bHandled = pApp->PreTranslateMessage(&msg);
        } else if (CWnd* pWnd = CWnd::FromHandlePermanent(msg.hwnd)) {
            bHandled = pWnd->PreTranslateMessage(&msg);
        }
        if (!bHandled) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    m_bContinueModal = FALSE;
    if (m_hWnd != NULL) {
        ::EndDialog(m_hWnd, nResult);
    }
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (m_hWnd == NULL) {
        return FALSE;
    }
    // Only keyboard and mouse input is dialog navigation; everything else is dispatched.
    bool bKey = pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST;
    bool bMouse = pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST;
    if (!bKey && !bMouse) {
        return FALSE;
    }
    return ::IsDialogMessageA(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode) {
    if (CWnd::OnCmdMsg(nID, nCode)) {
        return TRUE;
    }
    // Commands the dialog does not handle go to the application.
    CWinApp* pApp = AfxGetApp();
    return pApp != nullptr && pApp->OnCmdMsg(nID, nCode);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr) {
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefDlgProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

LRESULT CDialog::OnCtlColorDlg(WPARAM wParam, LPARAM) {
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr || pApp->m_hDlgBkBrush == NULL) {
        return Default();
    }
    ::SetTextColor(reinterpret_cast<HDC>(wParam), pApp->m_clrDlgText);
    return reinterpret_cast<LRESULT>(pApp->m_hDlgBkBrush);
}
