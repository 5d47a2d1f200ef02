// The module's instance and resource handles, as the framework keeps them.
#include "afxwin.h"

namespace {
HINSTANCE g_hInstance = NULL;
HINSTANCE g_hResource = NULL;
} // namespace

HINSTANCE AfxGetInstanceHandle() {
    return g_hInstance ? g_hInstance : ::GetModuleHandleA(NULL);
}

HINSTANCE AfxGetResourceHandle() {
    return g_hResource ? g_hResource : AfxGetInstanceHandle();
}

void AfxSetInstanceHandles(HINSTANCE hInstance) {
    g_hInstance = hInstance;
    g_hResource = hInstance;
}
