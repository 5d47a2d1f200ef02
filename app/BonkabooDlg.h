// The canvas window: a borderless dialog over the whole screen that turns keys into strokes.
#pragma once

#include "framework/afxwin.h"
#include "resource.h"

// The screen-saver-running flag's previous value, as the system hands it back.
extern int g_nPrevScreenSaverState;

class CBonkabooDlg : public CDialog {
  public:
    explicit CBonkabooDlg(CWnd* pParent = NULL);
    ~CBonkabooDlg() override;

    enum { IDD = IDD_BONKABOO_DIALOG };

  protected:
    void DoDataExchange(CDataExchange* pDX) override;

  public:
    BOOL PreTranslateMessage(MSG* pMsg) override;

  protected:
    HICON m_hIcon;

    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnClose();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    DECLARE_MESSAGE_MAP()
};
