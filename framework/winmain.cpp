// WinMain: the process's entry into the framework, which runs the one application object.
#include "afxwin.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    AfxSetInstanceHandles(hInstance);
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) {
        return -1;
    }
    pApp->SetCurrentHandles(hInstance);

    int nReturnCode;
    if (!pApp->InitInstance()) {
        // No message loop of our own: the process ends with the code of the quit message
        // that ended the application's own loop, if there was one.
        if (pApp->m_pMainWnd != nullptr) {
            pApp->m_pMainWnd->DestroyWindow();
        }
        if (!::PeekMessageA(&pApp->m_msgCur, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
            pApp->m_msgCur = MSG{};
        }
        nReturnCode = pApp->ExitInstance();
    } else {
        nReturnCode = pApp->Run();
    }
    AfxWinTerm();
    return nReturnCode;
}
