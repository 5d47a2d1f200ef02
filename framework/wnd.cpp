// CCmdTarget and CWnd: the handle map, the window procedure trampoline and message-map lookup.
#include <unordered_map>

#include "afxwin.h"

namespace {

std::unordered_map<HWND, CWnd*>& HandleMap() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

// The message being handled, so that Default() can pass it on; saved around nested sends.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
CurrentMessage g_current{0, 0, 0};

} // namespace

// --- CCmdTarget -------------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfnThunk != nullptr; ++e) {
            if (e->nMessage != nMessage) {
                continue;
            }
            if (nMessage == WM_COMMAND && (e->nCode != nCode || e->nID != nID)) {
                continue;
            }
            return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (e == nullptr) {
        return FALSE;
    }
    LRESULT unused = 0;
    e->pfnThunk(this, 0, 0, &unused);
    return TRUE;
}

// --- CWnd -------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::~CWnd() {
    // A window must not outlive its object: its messages would reach freed memory.
    if (m_hWnd != NULL) {
        ::DestroyWindow(m_hWnd);
        if (m_hWnd != NULL) {
            Detach();
        }
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == NULL) {
        return nullptr;
    }
    auto& map = HandleMap();
    auto it = map.find(hWnd);
    return it == map.end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND hWndNew) {
    if (hWndNew == NULL || m_hWnd != NULL || FromHandlePermanent(hWndNew) != nullptr) {
        return FALSE;
    }
    HandleMap()[hWndNew] = this;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd != NULL) {
        HandleMap().erase(hWnd);
    }
    m_hWnd = NULL;
    m_pfnSuper = nullptr;
    return hWnd;
}

void CWnd::SubclassWindowProc() {
    LONG_PTR previous =
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc));
    WNDPROC pfnPrevious = reinterpret_cast<WNDPROC>(previous);
    if (pfnPrevious != &CWnd::AfxWndProc) {
        m_pfnSuper = pfnPrevious;
    }
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == NULL) {
        return FALSE;
    }
    BOOL bResult = ::DestroyWindow(m_hWnd);
    // Normally WM_NCDESTROY has detached the object; let go here should it not have arrived.
    if (m_hWnd != NULL && !::IsWindow(m_hWnd)) {
        Detach();
    }
    return bResult;
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    ::GetClientRect(m_hWnd, lpRect);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CWnd::Default() {
    return DefWindowProc(g_current.message, g_current.wParam, g_current.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr) {
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT lResult = 0;
    if (!OnWndMsg(message, wParam, lParam, &lResult)) {
        lResult = DefWindowProc(message, wParam, lParam);
    }
    return lResult;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 0;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    if (e == nullptr) {
        return FALSE;
    }
    *pResult = 0;
    e->pfnThunk(this, wParam, lParam, pResult);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

void CWnd::OnPaint() {
    Default();
}

void CWnd::OnNcDestroy() {
    // The main window's end is the application's end.
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr && pApp->m_pMainWnd == this) {
        ::PostQuitMessage(0);
        pApp->m_pMainWnd = NULL;
    }
    Default();
    // Give the window back its own procedure before letting go of it.
    if (m_pfnSuper != nullptr && ::GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC) ==
                                     reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)) {
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    Detach();
    PostNcDestroy();
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = FromHandlePermanent(hWnd);
    if (pWnd == nullptr) {
        return ::DefWindowProcA(hWnd, message, wParam, lParam);
    }
    CurrentMessage saved = g_current;
    g_current = CurrentMessage{message, wParam, lParam};
    LRESULT lResult = pWnd->WindowProc(message, wParam, lParam);
    g_current = saved;
    return lResult;
}
