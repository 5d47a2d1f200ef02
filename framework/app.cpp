// CWinApp: the one application object, its name, dialog colours and message loop.
#include "afxwin.h"

namespace {
CWinApp* g_pApp = nullptr;
} // namespace

CWinApp* AfxGetApp() {
    return g_pApp;
}

CWnd* AfxGetMainWnd() {
    return g_pApp != nullptr ? g_pApp->m_pMainWnd : nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName) {
    if (lpszAppName != NULL) {
        m_strAppName = lpszAppName;
        m_pszAppName = m_strAppName;
    }
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (m_hDlgBkBrush != NULL) {
        ::DeleteObject(m_hDlgBkBrush);
        m_hDlgBkBrush = NULL;
    }
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

void CWinApp::SetCurrentHandles(HINSTANCE hInstance) {
    m_hInstance = hInstance;
    m_msgCur = MSG{};
    if (m_pszAppName != NULL) {
        return;
    }
    // Without a title string the application is named after its executable file.
    char path[MAX_PATH + 1] = {0};
    DWORD n = ::GetModuleFileNameA(NULL, path, MAX_PATH);
    CString name(n > 0 ? path : "");
    int slash = name.ReverseFind('\\');
    int other = name.ReverseFind('/');
    if (other > slash) {
        slash = other;
    }
    name = name.Mid(slash + 1);
    int dot = name.ReverseFind('.');
    if (dot > 0) {
        name = name.Left(dot);
    }
    m_strAppName = name;
    m_pszAppName = m_strAppName;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    for (;;) {
        BOOL bResult = ::GetMessageA(&m_msgCur, NULL, 0, 0);
        if (bResult == 0 || bResult == -1) {
            break;
        }
        if (!PreTranslateMessage(&m_msgCur)) {
            ::TranslateMessage(&m_msgCur);
            ::DispatchMessageA(&m_msgCur);
        }
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0;
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
    for (HWND hWnd = pMsg->hwnd; hWnd != NULL; hWnd = ::GetParent(hWnd)) {
        CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
        if (pWnd != nullptr && pWnd->PreTranslateMessage(pMsg)) {
            return TRUE;
        }
    }
    return FALSE;
}

void CWinApp::SetDialogBkColor(COLORREF clrCtlBk, COLORREF clrCtlText) {
    if (m_hDlgBkBrush != NULL) {
        ::DeleteObject(m_hDlgBkBrush);
    }
    m_hDlgBkBrush = ::CreateSolidBrush(clrCtlBk);
    m_clrDlgText = clrCtlText;
}

void CWinApp::OnHelp() {
    // The application ships no help file, so there is nothing to open.
}

void AfxWinTerm() {
    if (g_pApp != nullptr && g_pApp->m_hDlgBkBrush != NULL) {
        ::DeleteObject(g_pApp->m_hDlgBkBrush);
        g_pApp->m_hDlgBkBrush = NULL;
    }
}
