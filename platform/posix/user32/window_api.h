// Window creation shared by CreateWindowExA and the dialog manager.
#pragma once

#include <windows.h>

namespace posix {

// CreateWindowExA's work; a dialog also gets the dialog's extra bytes (DWLP_* values).
HWND win32_create_window(DWORD exstyle, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                         int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                         bool dialog);

} // namespace posix
