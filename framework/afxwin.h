// The MFC-style application framework, written on the Win32 subset alone.
#pragma once

#include <windows.h>

#include "afxstr.h"
#include "afxgdi.h"
#include "msgmap.h"

// The module that runs the application, and the one its resources come from.
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetInstanceHandles(HINSTANCE hInstance);

// The standard command that asks for the application's help.
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

class CWnd;
class CWinApp;

// The one application object, registered by its constructor; NULL before and after it lives.
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Gives back what the framework itself holds once the application has ended.
void AfxWinTerm();

// A point in client or screen coordinates.
class CPoint : public tagPOINT {
  public:
    CPoint() {
        x = 0;
        y = 0;
    }
    CPoint(int initX, int initY) {
        x = initX;
        y = initY;
    }
};

// Anything that answers messages or commands through a message map.
class CCmdTarget {
  public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Runs the handler of a WM_COMMAND with this id and code; FALSE when the map has none.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry for a message along the chain of maps, most derived class first.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
};

// A window owned by a C++ object: the object is found from the HWND through a handle map.
class CWnd : public CCmdTarget {
  public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = NULL;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object that owns a window, or NULL when none does.
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWndNew);
    HWND Detach();

    virtual BOOL DestroyWindow();
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    // Sets the big or the small icon; returns the icon that was set before.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);

    // Offered every message before it is dispatched; TRUE keeps it from going further.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // The message map first, then the window's default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The window procedure of every window the framework owns.
    static LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    // Default processing of the message being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // Routes this window's own messages to AfxWndProc, keeping the previous procedure.
    void SubclassWindowProc();
    // Called after the window's last message, once the object has let go of it.
    virtual void PostNcDestroy() {}

    afx_msg void OnPaint();
    afx_msg void OnNcDestroy();

    WNDPROC m_pfnSuper = nullptr;

    DECLARE_MESSAGE_MAP()
};

// What a dialog's DoDataExchange is given; the program's dialogs have no controls to exchange.
class CDataExchange {
  public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
};

// A dialog made from a template resource and run modally.
class CDialog : public CWnd {
  public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = NULL);
    ~CDialog() override;

    // Creates the dialog, runs it until EndDialog or the quit message, and returns the
    // EndDialog result, or -1 when the window ended without it (or could not be made).
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode) override;
    virtual BOOL OnInitDialog();

    // The dialog procedure every framework dialog is created with.
    static INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCtlColorDlg(WPARAM wParam, LPARAM lParam);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    INT_PTR m_nModalResult = -1;
    BOOL m_bContinueModal = FALSE;

    DECLARE_MESSAGE_MAP()

  private:
    void RunModalLoop();
};

// The application: one per program, run by WinMain.
class CWinApp : public CCmdTarget {
  public:
    explicit CWinApp(LPCSTR lpszAppName = NULL);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // The message loop used when InitInstance returns TRUE; returns ExitInstance's result.
    virtual int Run();
    // Returns the process's exit code: that of the quit message, if one ended the run.
    virtual int ExitInstance();
    // Offers a message to its window and that window's parents, innermost first.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // The dialogs' background (WM_CTLCOLORDLG answers with a brush of it) and text colour.
    void SetDialogBkColor(COLORREF clrCtlBk = RGB(192, 192, 192),
                          COLORREF clrCtlText = RGB(0, 0, 0));
    // Records the module and names the application; WinMain calls it before InitInstance.
    void SetCurrentHandles(HINSTANCE hInstance);

    CWnd* m_pMainWnd = NULL;
    HINSTANCE m_hInstance = NULL;
    LPCSTR m_pszAppName = NULL;
    // The message the run ended with (WM_QUIT carries the exit code).
    MSG m_msgCur{};

    afx_msg void OnHelp();

  protected:
    DECLARE_MESSAGE_MAP()

  private:
    friend class CDialog;
    friend void AfxWinTerm();
    CString m_strAppName;
    HBRUSH m_hDlgBkBrush = NULL;
    COLORREF m_clrDlgText = RGB(0, 0, 0);
};

// The device context for answering WM_PAINT: BeginPaint when made, EndPaint when destroyed.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

  protected:
    HWND m_hWnd;
};
