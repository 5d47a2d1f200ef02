// The MFC-style application framework, written on the Win32 subset alone.
#pragma once

#include <windows.h>

#include "afxstr.h"
#include "afxgdi.h"
