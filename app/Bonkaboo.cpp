// The application's start-up: the stored setting, the dialog colours and the canvas window.
#include "Bonkaboo.h"

#include "BonkabooDlg.h"
#include "settings/settings.h"

BEGIN_MESSAGE_MAP(CBonkabooApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CBonkabooApp::CBonkabooApp() {}

BOOL CBonkabooApp::InitInstance() {
    LoadSoundSetting();
    SetDialogBkColor(RGB(0, 0, 0), RGB(255, 255, 255));
    {
        CBonkabooDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        // The framework has cleared it if the window existed; never leave it dangling.
        m_pMainWnd = NULL;
    }
    return FALSE;
}
