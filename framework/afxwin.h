// The MFC-style application framework, written on the Win32 subset alone.
#pragma once

#include <windows.h>

#include "afxstr.h"
#include "afxgdi.h"

// The module that runs the application, and the one its resources come from.
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetInstanceHandles(HINSTANCE hInstance);
