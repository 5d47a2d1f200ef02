// The Win32 subset that Bonkaboo calls, for POSIX systems: types, constants and declarations.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "wingdi.h"
#include "winuser.h"
#include "winreg.h"
