// The application object: loads the sound setting and runs the canvas window.
#pragma once

#include "framework/afxwin.h"

class CBonkabooApp : public CWinApp {
  public:
    CBonkabooApp();

    // Runs the whole program; returns FALSE so that no second message loop follows.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CBonkabooApp theApp;
