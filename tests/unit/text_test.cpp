// Text on a headless window: the same lines measure and draw the same however often, in
// whatever order, and with however many other fonts and lines in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

#include "testing/seam.h"

namespace {

struct FontDesc {
    LONG height;
    LONG weight;
    BYTE quality;
    const char* face;
};

HFONT MakeFont(const FontDesc& desc) {
    LOGFONTA lf = {};
    lf.lfHeight = desc.height;
    lf.lfWeight = desc.weight;
    lf.lfQuality = desc.quality;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, desc.face);
    return CreateFontIndirectA(&lf);
}

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset(1024, 768);
        hwnd = seam::CreateTestWindow(RECT{0, 0, 600, 80});
    }
    void TearDown() override {
        seam::DestroyTestWindow(hwnd);
        seam::Reset();
    }

    int Width(HFONT font, const std::string& text) {
        HDC dc = GetDC(hwnd);
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size = {-1, -1};
        EXPECT_TRUE(GetTextExtentPointA(dc, text.data(), static_cast<int>(text.size()), &size));
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        return size.cx;
    }

    // Black window, then the text centred on an opaque blue band in the given box.
    void Draw(HFONT font, const char* text, const RECT& box) {
        HDC dc = GetDC(hwnd);
        RECT all = {0, 0, 600, 80};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, RGB(250, 200, 20));
        SetBkColor(dc, RGB(0, 0, 160));
        SetBkMode(dc, OPAQUE);
        RECT r = box;
        DrawTextA(dc, text, -1, &r, DT_CENTER | DT_VCENTER);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
    }

    std::vector<COLORREF> Pixels(int left, int top, int width, int height) {
        std::vector<COLORREF> out;
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                out.push_back(seam::Pixel(hwnd, x, y));
            }
        }
        return out;
    }

    HWND hwnd = nullptr;
};

// Without kerning a line is as wide as its characters one by one. Checked for each font and
// line twice, the second time backwards with font objects made anew, so that every answer
// comes once from a first layout and once after many others: an answer kept for another font,
// another line or a line that differs in one byte shows up as a wrong sum or a changed width.
TEST_F(TextTest, LineWidthsAreTheSumOfTheirCharactersWhateverCameBefore) {
    const FontDesc fonts[] = {
        {-18, FW_NORMAL, DEFAULT_QUALITY, "Arial"},
        {-24, FW_NORMAL, DEFAULT_QUALITY, "Arial"},
        {-18, FW_BOLD, DEFAULT_QUALITY, "Arial"},
        {18, FW_NORMAL, DEFAULT_QUALITY, "Arial"}, // a cell height
        {-18, FW_NORMAL, NONANTIALIASED_QUALITY, "Arial"},
        {-18, FW_NORMAL, DEFAULT_QUALITY, "Courier New"},
    };
    std::string long_line;
    for (int i = 0; i < 150; ++i) {
        long_line += "iW";
    }
    const std::string lines[] = {
        "iiii",    "iiiW", "Hell", "Hello", "Press CTRL+ALT+F8 to exit.", "caf\xe9 cr\xe8me",
        long_line,
    };
    const int n_lines = static_cast<int>(std::size(lines));
    std::vector<int> first;
    for (const FontDesc& desc : fonts) {
        HFONT font = MakeFont(desc);
        for (const std::string& line : lines) {
            int sum = 0;
            for (char c : line) {
                sum += Width(font, std::string(1, c));
            }
            first.push_back(Width(font, line));
            EXPECT_EQ(sum, first.back()) << desc.face << " " << desc.height << ": " << line;
        }
        DeleteObject(font);
    }
    for (int s = static_cast<int>(std::size(fonts)) - 1; s >= 0; --s) {
        HFONT font = MakeFont(fonts[s]);
        for (int l = n_lines - 1; l >= 0; --l) {
            EXPECT_EQ(first[s * n_lines + l], Width(font, lines[l]))
                << fonts[s].face << " " << fonts[s].height << ": " << lines[l];
        }
        DeleteObject(font);
    }
    EXPECT_GT(first[1 * n_lines + 3], first[0 * n_lines + 3]) << "a larger font is wider";
    EXPECT_GT(first[2 * n_lines + 3], first[0 * n_lines + 3]) << "a bold font is wider";
}

// A line drawn again, after many other fonts and lines, with its font kept and then with a
// new font of the same description, and moved, shows the same pixels at the new place.
TEST_F(TextTest, ALineDrawsTheSamePixelsAfterOthersAndWhereverItIsPlaced) {
    const FontDesc arial = {-18, FW_NORMAL, DEFAULT_QUALITY, "Arial"};
    const char* text = "Bonkaboo -- A Quillmoor Production";
    const RECT box = {0, 10, 600, 40};
    HFONT font = MakeFont(arial);
    Draw(font, text, box);
    const std::vector<COLORREF> want = Pixels(0, 10, 600, 30);
    EXPECT_GT(std::count(want.begin(), want.end(), RGB(250, 200, 20)), 100) << "glyphs drawn";

    auto others = [&] {
        for (LONG h = 10; h < 40; ++h) {
            HFONT other = MakeFont({-h, FW_NORMAL, DEFAULT_QUALITY, "Arial"});
            Draw(other, ("line " + std::to_string(h)).c_str(), box);
            Width(other, text);
            DeleteObject(other);
        }
    };
    others();
    Draw(font, text, box);
    EXPECT_EQ(want, Pixels(0, 10, 600, 30)) << "the font object kept through the others";

    DeleteObject(font);
    others();
    font = MakeFont(arial);
    Draw(font, text, box);
    EXPECT_EQ(want, Pixels(0, 10, 600, 30)) << "a new font object of the same description";

    // 7 right and 20 down.
    Draw(font, text, RECT{7, 30, 607, 60});
    std::vector<COLORREF> moved;
    for (int y = 0; y < 30; ++y) {
        moved.insert(moved.end(), want.begin() + y * 600, want.begin() + y * 600 + 593);
    }
    EXPECT_EQ(moved, Pixels(7, 30, 593, 30)) << "moved";
    DeleteObject(font);
}

// Edge pixels of antialiased glyphs are blends; without antialiasing there are none, even
// right after the antialiased font of the same size drew the same line.
TEST_F(TextTest, NonAntialiasedQualityDrawsOnlyTextAndBackground) {
    const RECT box = {0, 10, 600, 40};
    int blends[2] = {};
    for (BYTE quality : {DEFAULT_QUALITY, NONANTIALIASED_QUALITY}) {
        HFONT font = MakeFont({-18, FW_NORMAL, quality, "Arial"});
        Draw(font, "Bonkaboo -- A Quillmoor Production", box);
        DeleteObject(font);
        for (COLORREF c : Pixels(0, 10, 600, 30)) {
            if (c != RGB(250, 200, 20) && c != RGB(0, 0, 160) && c != RGB(0, 0, 0)) {
                ++blends[quality == NONANTIALIASED_QUALITY];
            }
        }
    }
    EXPECT_GT(blends[0], 50);
    EXPECT_EQ(0, blends[1]);
}

} // namespace
