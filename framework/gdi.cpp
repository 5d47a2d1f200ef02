// CGdiObject and CFont: GDI objects owned by framework objects.
#include <cstring>

#include "afxwin.h"

BOOL CGdiObject::Attach(HGDIOBJ h) {
    if (!h) {
        return FALSE;
    }
    m_hObject = h;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = NULL;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) {
        return FALSE;
    }
    return ::DeleteObject(Detach());
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* lf) {
    return Attach(::CreateFontIndirectA(lf));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCSTR lpszFaceName, CDC* pDC) {
    LOGFONTA lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfHeight = nPointSize;
    if (lpszFaceName) {
        std::strncpy(lf.lfFaceName, lpszFaceName, LF_FACESIZE - 1);
    }
    return CreatePointFontIndirect(&lf, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTA* lpLogFont, CDC* pDC) {
    HDC hDC = pDC ? pDC->m_hDC : ::GetDC(NULL);
    LOGFONTA lf = *lpLogFont;
    // Tenths of a point to device pixels: 72 points an inch, truncated.
    POINT pt;
    pt.y = ::GetDeviceCaps(hDC, LOGPIXELSY) * lf.lfHeight / 720;
    pt.x = 0;
    ::DPtoLP(hDC, &pt, 1);
    POINT origin = {0, 0};
    ::DPtoLP(hDC, &origin, 1);
    LONG height = pt.y - origin.y;
    lf.lfHeight = -(height < 0 ? -height : height);
    if (!pDC) {
        ::ReleaseDC(NULL, hDC);
    }
    return CreateFontIndirect(&lf);
}
