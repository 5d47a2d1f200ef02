// Painting on the canvas window: each routine borrows a DC and gives back all it takes.
#include "painter.h"

#include "framework/afxwin.h"
#include "random.h"
#include "sound_flag.h"

void DrawRandomShape(HWND hWnd) {
    if (hWnd == NULL) {
        return;
    }
    HDC hDC = ::GetDC(hWnd);
    if (hDC == NULL) {
        return;
    }

    RECT rcClient;
    ::GetClientRect(hWnd, &rcClient);
    DWORD nWidth = rcClient.right > 0 ? static_cast<DWORD>(rcClient.right) : 1;
    DWORD nHeight = rcClient.bottom > 0 ? static_cast<DWORD>(rcClient.bottom) : 1;

    BYTE nRed = static_cast<BYTE>(NextRandom() % 255);
    BYTE nGreen = static_cast<BYTE>(NextRandom() % 255);
    BYTE nBlue = static_cast<BYTE>(NextRandom() % 255);
    HBRUSH hBrush = ::CreateSolidBrush(RGB(nRed, nGreen, nBlue));
    HGDIOBJ hOldBrush = ::SelectObject(hDC, hBrush);
    if (hOldBrush != NULL) {
        // All eight are drawn whatever the kind, so the sequence never depends on it.
        int x1 = static_cast<int>(NextRandom() % nWidth);
        int y1 = static_cast<int>(NextRandom() % nHeight);
        int x2 = static_cast<int>(NextRandom() % nWidth);
        int y2 = static_cast<int>(NextRandom() % nHeight);
        int x3 = static_cast<int>(NextRandom() % nWidth);
        int y3 = static_cast<int>(NextRandom() % nHeight);
        int x4 = static_cast<int>(NextRandom() % nWidth);
        int y4 = static_cast<int>(NextRandom() % nHeight);
        switch (NextRandom() % 5) {
        case 0:
            ::Rectangle(hDC, x1, y1, x2, y2);
            break;
        case 1:
            ::Ellipse(hDC, x1, y1, x2, y2);
            break;
        case 2:
            ::RoundRect(hDC, x1, y1, x2, y2, x3, y3);
            break;
        case 3:
            ::Chord(hDC, x1, y1, x2, y2, x3, y3, x4, y4);
            break;
        default:
            ::Pie(hDC, x1, y1, x2, y2, x3, y3, x4, y4);
            break;
        }
        ::SelectObject(hDC, hOldBrush);
    }
    ::DeleteObject(hBrush);

    DrawBanner(hWnd, hDC);
    ::ReleaseDC(hWnd, hDC);
}

void ClearCanvas(HWND hWnd) {
    if (hWnd == NULL) {
        return;
    }
    HDC hDC = ::GetDC(hWnd);
    if (hDC == NULL) {
        return;
    }
    HBRUSH hBrush = ::CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ hOldBrush = ::SelectObject(hDC, hBrush);

    RECT rcClient;
    ::GetClientRect(hWnd, &rcClient);
    if (hOldBrush != NULL) {
        ::Rectangle(hDC, rcClient.left, rcClient.top, rcClient.right, rcClient.bottom);
    } else {
        // Without its own brush the rectangle would be filled with whatever the DC holds
        // (white, on a fresh DC): the stock black brush needs neither making nor selecting.
        ::FillRect(hDC, &rcClient, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }

    ::SelectObject(hDC, hOldBrush);
    ::DeleteObject(hBrush);

    DrawBanner(hWnd, hDC);
    ::ReleaseDC(hWnd, hDC);
}

void DrawBanner(HWND hWnd, HDC hDC) {
    CFont font;
    font.CreatePointFont(140, "Arial", NULL);
    HGDIOBJ hOldFont = ::SelectObject(hDC, static_cast<HFONT>(font));
    if (hOldFont == NULL) {
        font.DeleteObject();
        return;
    }

    CString strText("Bonkaboo -- A Quillmoor Production\n");
    strText += "Press CTRL+ALT+F4 to turn sound ";
    strText += g_bSound ? "off" : "on";
    strText += ".\n";
    strText += "Press CTRL+ALT+F8 to exit.";

    // Zeroed, so that a measure or a window rectangle that cannot be had gives an empty box.
    SIZE size = {0, 0};
    ::GetTextExtentPointA(hDC, strText, strText.GetLength(), &size);

    int nLines = 1;
    for (int i = 0; i < strText.GetLength(); ++i) {
        if (strText.GetAt(i) == '\n') {
            ++nLines;
        }
    }

    RECT rcWindow = {0, 0, 0, 0};
    ::GetWindowRect(hWnd, &rcWindow);
    RECT rcText;
    // The window overhangs the screen; the banner starts at the screen's top edge.
    rcText.top = rcWindow.top < 0 ? -rcWindow.top : 0;
    rcText.bottom = rcText.top + size.cy * nLines;
    rcText.left = rcWindow.left;
    rcText.right = rcWindow.right;

    BYTE nBlue = static_cast<BYTE>(NextRandom() % 255);
    BYTE nGreen = static_cast<BYTE>(NextRandom() % 255);
    BYTE nRed = static_cast<BYTE>(NextRandom() % 255);
    ::SetTextColor(hDC, RGB(nRed, nGreen, nBlue));
    ::SetBkColor(hDC, RGB(0, 0, 0));
    ::SetBkMode(hDC, OPAQUE);

    ::DrawTextA(hDC, strText, strText.GetLength(), &rcText, DT_CENTER | DT_VCENTER);

    ::SelectObject(hDC, hOldFont);
    font.DeleteObject();
}
