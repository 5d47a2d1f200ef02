// Drawing on a window DC: default objects, selection, the five shapes and DrawTextA.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "provider.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kWhite = RGB(255, 255, 255);

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) {
        return 1; // the tests paint every pixel themselves
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// One window for the suite: creating and destroying a window is slow under Wine.
class GdiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_hwnd = provider::MakePopup("ConformanceCanvas", PlainProc, 320, 200);
        UpdateWindow(s_hwnd);
    }
    static void TearDownTestSuite() {
        DestroyWindow(s_hwnd);
        s_hwnd = nullptr;
    }
    void SetUp() override {
        hwnd = s_hwnd;
        ASSERT_NE(nullptr, hwnd);
        dc = GetDC(hwnd);
        ASSERT_NE(nullptr, dc);
        Fill(RECT{0, 0, 320, 200}, kWhite);
    }
    void TearDown() override {
        if (dc) {
            ReleaseDC(hwnd, dc);
        }
    }
    void Fill(const RECT& r, COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // Paints with a fresh solid brush of the colour and the default pen.
    template <class F> void WithBrush(COLORREF c, F paint) {
        HBRUSH b = CreateSolidBrush(c);
        HGDIOBJ old = SelectObject(dc, b);
        paint();
        SelectObject(dc, old);
        DeleteObject(b);
    }
    static HWND s_hwnd;
    HWND hwnd = nullptr;
    HDC dc = nullptr;
};
HWND GdiTest::s_hwnd = nullptr;

TEST_F(GdiTest, WindowDcStartsWithTheDefaultObjects) {
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetCurrentObject(dc, OBJ_BRUSH));
    EXPECT_EQ(GetStockObject(BLACK_PEN), GetCurrentObject(dc, OBJ_PEN));
    EXPECT_EQ(GetStockObject(SYSTEM_FONT), GetCurrentObject(dc, OBJ_FONT));
    EXPECT_EQ(OPAQUE, GetBkMode(dc));
    EXPECT_EQ(RGB(0, 0, 0), GetTextColor(dc));
    EXPECT_EQ(kWhite, GetBkColor(dc));
}

TEST_F(GdiTest, SelectObjectReturnsThePreviousObjectOrNull) {
    HBRUSH b1 = CreateSolidBrush(kRed);
    HBRUSH b2 = CreateSolidBrush(kBlue);
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), SelectObject(dc, b1));
    EXPECT_EQ(b1, SelectObject(dc, b2));
    HFONT f = CreateFontIndirectA([] {
        static LOGFONTA lf = {};
        lf.lfHeight = -18;
        std::strcpy(lf.lfFaceName, "Arial");
        return &lf;
    }());
    EXPECT_EQ(GetStockObject(SYSTEM_FONT), SelectObject(dc, f)) << "each kind has its own slot";
    EXPECT_EQ(b2, GetCurrentObject(dc, OBJ_BRUSH));
    EXPECT_EQ(nullptr, SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x12345678)));
    EXPECT_EQ(nullptr, SelectObject(NULL, b1));
    EXPECT_EQ(b2, GetCurrentObject(dc, OBJ_BRUSH)) << "a failed selection changes nothing";
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    EXPECT_TRUE(DeleteObject(b1));
    EXPECT_TRUE(DeleteObject(b2));
    EXPECT_TRUE(DeleteObject(f));
    EXPECT_EQ(0u, GetObjectType(b1)) << "a deleted object's handle is dead";
}

TEST_F(GdiTest, SelectedBrushOutlivesDeleteObject) {
    HBRUSH b = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(dc, b);
    DeleteObject(b);
    Rectangle(dc, 10, 10, 30, 30);
    EXPECT_EQ(kRed, GetPixel(dc, 20, 20)) << "still selected, so still painting";
    SelectObject(dc, old);
}

struct ShapeCase {
    const char* name;
    int shape; // 0 Rectangle, 1 Ellipse, 2 RoundRect, 3 Chord, 4 Pie
    int args[8];
    POINT filled[3];
    POINT untouched[3];
};

class ShapeTest : public GdiTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeTest, FillsInsideOutlinesTheEdgeAndLeavesTheRest) {
    const ShapeCase& c = GetParam();
    const int* a = c.args;
    WithBrush(kRed, [&] {
        switch (c.shape) {
        case 0:
            Rectangle(dc, a[0], a[1], a[2], a[3]);
            break;
        case 1:
            Ellipse(dc, a[0], a[1], a[2], a[3]);
            break;
        case 2:
            RoundRect(dc, a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 3:
            Chord(dc, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            break;
        default:
            Pie(dc, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            break;
        }
    });
    for (POINT p : c.filled) {
        EXPECT_EQ(kRed, GetPixel(dc, p.x, p.y)) << c.name << " filled at " << p.x << "," << p.y;
    }
    for (POINT p : c.untouched) {
        EXPECT_EQ(kWhite, GetPixel(dc, p.x, p.y))
            << c.name << " untouched at " << p.x << "," << p.y;
    }
}

const ShapeCase kShapes[] = {
    // The box covers left..right-1 and top..bottom-1; the pen draws its edge in black.
    {"rectangle",
     0,
     {10, 10, 50, 40},
     {{11, 11}, {48, 38}, {30, 25}},
     {{50, 25}, {30, 40}, {9, 9}}},
    {"rectangle, corners reversed",
     0,
     {50, 40, 10, 10},
     {{11, 11}, {48, 38}, {30, 25}},
     {{50, 25}, {30, 40}, {9, 9}}},
    {"ellipse",
     1,
     {10, 10, 110, 60},
     {{60, 35}, {15, 35}, {60, 15}},
     {{12, 12}, {107, 57}, {110, 35}}},
    {"round rectangle",
     2,
     {10, 10, 110, 90, 40, 40},
     {{60, 50}, {12, 50}, {60, 12}},
     {{11, 11}, {108, 88}, {108, 11}}},
    // Counter-clockwise from the radial through the first point to the one through the second:
    // from 9 o'clock to 3 o'clock is the lower half on the screen.
    {"pie, lower half",
     4,
     {10, 10, 110, 110, 0, 60, 120, 60},
     {{60, 90}, {30, 70}, {90, 70}},
     {{60, 30}, {30, 50}, {90, 50}}},
    {"pie, upper half",
     4,
     {10, 10, 110, 110, 120, 60, 0, 60},
     {{60, 30}, {30, 50}, {90, 50}},
     {{60, 90}, {30, 70}, {90, 70}}},
    // From 1:30 to 10:30 counter-clockwise passes 12 o'clock: the cap at the top.
    {"chord, top cap",
     3,
     {10, 10, 110, 110, 110, 10, 10, 10},
     {{60, 14}, {60, 20}, {50, 18}},
     {{60, 60}, {60, 100}, {20, 60}}},
    {"pie, quarter",
     4,
     {10, 10, 110, 110, 110, 60, 60, 10},
     {{80, 40}, {95, 50}, {70, 20}},
     {{40, 40}, {40, 80}, {80, 80}}},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeTest, ::testing::ValuesIn(kShapes));

TEST_F(GdiTest, ShapesAreCrispAndOutlinedInBlack) {
    WithBrush(kRed, [&] { Rectangle(dc, 10, 10, 50, 40); });
    for (POINT p : {POINT{10, 10}, POINT{49, 39}, POINT{30, 10}, POINT{10, 25}, POINT{49, 25}}) {
        EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, p.x, p.y)) << p.x << "," << p.y;
    }
    // No antialiasing: along an ellipse every pixel is white, red or black.
    WithBrush(kRed, [&] { Ellipse(dc, 100, 20, 200, 90); });
    for (int x = 100; x < 200; ++x) {
        for (int y = 20; y < 90; y += 7) {
            COLORREF c = GetPixel(dc, x, y);
            EXPECT_TRUE(c == kRed || c == kWhite || c == RGB(0, 0, 0)) << x << "," << y;
        }
    }
}

HFONT Arial18() {
    LOGFONTA lf = {};
    lf.lfHeight = -18;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "Arial");
    return CreateFontIndirectA(&lf);
}

TEST_F(GdiTest, NegativeHeightIsTheCharacterHeight) {
    HFONT f = Arial18();
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICA tm = {};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(18, tm.tmHeight - tm.tmInternalLeading);
    SIZE size = {};
    ASSERT_TRUE(GetTextExtentPointA(dc, "Hello\nworld", 11, &size));
    EXPECT_EQ(tm.tmHeight, size.cy) << "one line high, whatever the text holds";
    EXPECT_EQ(96, GetDeviceCaps(dc, LOGPIXELSY));
    SelectObject(dc, old);
    DeleteObject(f);
}

// The columns of a row that carry the given colour: first and one past the last, or -1.
std::pair<int, int> Span(HDC dc, int y, COLORREF c, int width) {
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x) {
        if (GetPixel(dc, x, y) == c) {
            if (first < 0) {
                first = x;
            }
            last = x;
        }
    }
    return {first, last < 0 ? -1 : last + 1};
}

TEST_F(GdiTest, DrawTextBreaksLinesAndCentresEachOnItsOwnBand) {
    HFONT f = Arial18();
    HGDIOBJ old = SelectObject(dc, f);
    SetBkColor(dc, kBlue);
    SetBkMode(dc, OPAQUE);
    SetTextColor(dc, kRed);
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    const char* text = "Wide first line\nshort\nmiddle one";
    const char* lines[] = {"Wide first line", "short", "middle one"};
    RECT box = {-10, 10, 310, 10 + 3 * tm.tmHeight};
    DrawTextA(dc, text, static_cast<int>(std::strlen(text)), &box, DT_CENTER | DT_VCENTER);
    for (int i = 0; i < 3; ++i) {
        SIZE s = {};
        GetTextExtentPointA(dc, lines[i], static_cast<int>(std::strlen(lines[i])), &s);
        int top = 10 + i * tm.tmHeight; // DT_VCENTER without DT_SINGLELINE: from the top
        int left = (box.left + box.right - s.cx) / 2;
        // The band's first row is all background; its left and right edges are the text's.
        auto span = Span(dc, top, kBlue, 320);
        EXPECT_EQ(left, span.first) << lines[i];
        EXPECT_EQ(left + s.cx, span.second) << lines[i];
        EXPECT_EQ(kBlue, GetPixel(dc, left, top + tm.tmHeight - 1)) << "band as high as a line";
        EXPECT_EQ(kWhite, GetPixel(dc, left - 1, top + 1)) << "the rest is left alone";
    }
    EXPECT_EQ(kWhite, GetPixel(dc, 150, 10 + 3 * tm.tmHeight)) << "nothing below the box";
    SelectObject(dc, old);
    DeleteObject(f);
}

} // namespace
