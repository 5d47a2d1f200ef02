// The canvas painter on a headless window: calls, pixels, generator steps, GDI balance.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/afxwin.h"
#include "play/painter.h"
#include "play/sound_flag.h"
#include "play/random.h"
#include "support/random_model.h"
#include "testing/seam.h"

namespace {

using test_support::RandomModel;
const DWORD kStartSeed = RandomModel::kStart;

// Steps the generator took since `from`, found by replaying the sequence; -1 past `limit`.
int StepsSince(DWORD from, int limit = 100) {
    return RandomModel::StepsBetween(from, g_nSeed, limit);
}

class PainterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset(1024, 768);
        g_nSeed = kStartSeed;
        g_bSound = 1;
        // The canvas window as the program places it: (-10, -10), 1124 x 868.
        hwnd = seam::CreateTestWindow(RECT{-10, -10, 1114, 858});
    }
    void TearDown() override {
        seam::DestroyTestWindow(hwnd);
        seam::Reset();
    }
    HWND hwnd = nullptr;
};

TEST_F(PainterTest, StartupWipeIsBlackUnderABannerInTheFirstColour) {
    // Paint something first so the wipe has work to do.
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 0, 0, 1124, 868);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);

    seam::StartJournal();
    ClearCanvas(hwnd);
    auto colours = seam::Calls("SetTextColor");
    ASSERT_EQ(1u, colours.size());
    EXPECT_EQ(static_cast<long long>(RGB(210, 24, 21)), colours[0].args[0]);
    EXPECT_EQ(3, StepsSince(kStartSeed));

    // Everything outside the banner's band is black, the outline included.
    long total = 1124L * 868L;
    long banner = 1124L * 100L; // generous band at the top
    long black_below = seam::CountPixels(hwnd, RECT{0, 100, 1124, 868}, RGB(0, 0, 0));
    EXPECT_EQ(total - banner, black_below);
    for (POINT p : {POINT{0, 867}, POINT{1123, 867}, POINT{0, 0}, POINT{1123, 0}}) {
        EXPECT_EQ(RGB(0, 0, 0), seam::Pixel(hwnd, p.x, p.y)) << p.x << "," << p.y;
    }
    EXPECT_GT(seam::CountPixels(hwnd, RECT{0, 0, 1124, 100}, RGB(210, 24, 21)), 100);
}

TEST_F(PainterTest, FirstStrokeAfterTheWipePaintsTheKnownPie) {
    ClearCanvas(hwnd);
    seam::StartJournal();
    DWORD before = g_nSeed;
    DrawRandomShape(hwnd);
    EXPECT_EQ(15, StepsSince(before));

    auto brushes = seam::Calls("CreateSolidBrush");
    ASSERT_EQ(1u, brushes.size());
    EXPECT_EQ(static_cast<long long>(RGB(148, 45, 244)), brushes[0].args[0]);
    auto pies = seam::Calls("Pie");
    ASSERT_EQ(1u, pies.size());
    EXPECT_EQ((std::vector<long long>{631, 104, 945, 802, 143, 360, 1097, 234}), pies[0].args);
    auto colours = seam::Calls("SetTextColor");
    ASSERT_EQ(1u, colours.size());
    EXPECT_EQ(static_cast<long long>(RGB(224, 164, 12)), colours[0].args[0]);

    // The wedge runs counter-clockwise from the radial through (143, 360), pointing left
    // and a little up, to the radial through (1097, 234), pointing right and up: it holds
    // the lower half of the ellipse, and the opposite wedge stays black.
    const COLORREF fill = RGB(148, 45, 244);
    EXPECT_EQ(fill, seam::Pixel(hwnd, 788, 700)) << "below the centre";
    EXPECT_EQ(fill, seam::Pixel(hwnd, 700, 500)) << "left of the centre, just below";
    EXPECT_EQ(RGB(0, 0, 0), seam::Pixel(hwnd, 788, 200)) << "above the centre";
    EXPECT_EQ(RGB(0, 0, 0), seam::Pixel(hwnd, 620, 453)) << "outside the bounding box";
    // The outline is the default one-pixel black pen, just inside the box.
    EXPECT_EQ(RGB(0, 0, 0), seam::Pixel(hwnd, 788, 801));
    EXPECT_EQ(fill, seam::Pixel(hwnd, 788, 799));
}

TEST_F(PainterTest, GeneratorStepsOnEachPath) {
    struct Case {
        std::optional<seam::Fault> fail; // the call made to fail, if any
        int shape_steps;
        int wipe_steps;
    } cases[] = {
        {std::nullopt, 15, 3},
        {seam::Fault::SelectBrush, 6, 3}, // the wipe does not look at its selection
        {seam::Fault::SelectFont, 12, 0},
        {seam::Fault::CreateFontIndirectA, 12, 0},
        {seam::Fault::GetDC, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail ? posix::fault_point_name(*c.fail) : "full path");
        size_t live = seam::LiveGdiObjects();
        DWORD before = g_nSeed;
        if (c.fail) {
            seam::FailCall(*c.fail, -1);
        }
        DrawRandomShape(hwnd);
        EXPECT_EQ(c.shape_steps, StepsSince(before));
        before = g_nSeed;
        ClearCanvas(hwnd);
        EXPECT_EQ(c.wipe_steps, StepsSince(before));
        seam::ClearFailures();
        EXPECT_EQ(live, seam::LiveGdiObjects()) << "every path gives back what it took";
    }
    DWORD before = g_nSeed;
    DrawRandomShape(nullptr);
    ClearCanvas(nullptr);
    EXPECT_EQ(0, StepsSince(before));
}

// Fills the whole client area with white, so that anything a routine paints shows.
void PaintWhite(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, 0, 0, 1124, 868);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
}

// Whatever brush cannot be had, the wipe paints black and only black, and takes the same
// three generator steps for its banner.
TEST_F(PainterTest, AWipeWithoutItsBrushIsBlackAllTheSame) {
    struct Case {
        seam::Fault fail;
        int count;
    } cases[] = {
        {seam::Fault::SelectBrush, 1},      // the black brush alone is refused
        {seam::Fault::SelectBrush, -1},     // no brush can be selected at all
        {seam::Fault::CreateSolidBrush, 1}, // no brush could be made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(posix::fault_point_name(c.fail)) + " x" + std::to_string(c.count));
        PaintWhite(hwnd);
        size_t live = seam::LiveGdiObjects();
        DWORD before = g_nSeed;
        seam::FailCall(c.fail, c.count);
        ClearCanvas(hwnd);
        seam::ClearFailures();
        EXPECT_EQ(3, StepsSince(before));
        EXPECT_EQ(1124L * 768L, seam::CountPixels(hwnd, RECT{0, 100, 1124, 868}, RGB(0, 0, 0)));
        EXPECT_EQ(live, seam::LiveGdiObjects());
    }
}

// Forty strokes against the generator replayed here: each kind of shape gets its own call,
// with the coordinates in the order they were drawn.
TEST_F(PainterTest, FortyStrokesPaintWhatTheGeneratorDrew) {
    ClearCanvas(hwnd);
    RandomModel model(g_nSeed);
    auto next = [&model] { return model.Next(); };
    seam::StartJournal();
    std::vector<seam::Call> want;
    std::vector<long long> fills;
    int kinds[5] = {};
    for (int i = 0; i < 40; ++i) {
        DrawRandomShape(hwnd);
        DWORD red = next() % 255, green = next() % 255, blue = next() % 255;
        fills.push_back(static_cast<long long>(RGB(red, green, blue)));
        std::vector<long long> c;
        for (int k = 0; k < 8; ++k) {
            c.push_back(next() % (k % 2 == 0 ? 1124u : 868u));
        }
        DWORD kind = next() % 5;
        ++kinds[kind];
        static const char* const names[] = {"Rectangle", "Ellipse", "RoundRect", "Chord", "Pie"};
        c.resize(kind < 2 ? 4 : kind == 2 ? 6 : 8);
        want.push_back(seam::Call{names[kind], c, ""});
        next(), next(), next(); // the banner's colour
    }
    for (int n : kinds) {
        EXPECT_GT(n, 0) << "every kind of shape is among the forty";
    }
    std::vector<seam::Call> got;
    for (const seam::Call& call : seam::Journal()) {
        if (call.name == "Rectangle" || call.name == "Ellipse" || call.name == "RoundRect" ||
            call.name == "Chord" || call.name == "Pie") {
            got.push_back(call);
        }
    }
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].name, got[i].name) << "stroke " << i;
        EXPECT_EQ(want[i].args, got[i].args) << "stroke " << i << ", " << want[i].name;
    }
    std::vector<long long> brushes;
    for (const seam::Call& call : seam::Calls("CreateSolidBrush")) {
        brushes.push_back(call.args[0]);
    }
    EXPECT_EQ(fills, brushes);
    EXPECT_EQ(model.state(), g_nSeed);
}

TEST_F(PainterTest, TenThousandStrokesLeaveNoGdiObjectBehind) {
    ClearCanvas(hwnd);
    size_t live = seam::LiveGdiObjects();
    for (int i = 0; i < 10000; ++i) {
        DrawRandomShape(hwnd);
    }
    EXPECT_EQ(live, seam::LiveGdiObjects());
    EXPECT_EQ(3 + 10000 * 15, StepsSince(kStartSeed, 1000000));
}

TEST_F(PainterTest, BannerWordingFollowsTheSoundFlag) {
    for (BYTE sound : {BYTE(1), BYTE(0), BYTE(7)}) {
        g_bSound = sound;
        seam::StartJournal();
        ClearCanvas(hwnd);
        auto texts = seam::Calls("DrawTextA");
        ASSERT_EQ(1u, texts.size());
        std::string want = std::string("Bonkaboo -- A Quillmoor Production\n"
                                       "Press CTRL+ALT+F4 to turn sound ") +
                           (sound ? "off" : "on") + ".\nPress CTRL+ALT+F8 to exit.";
        EXPECT_EQ(want, texts[0].text);
        EXPECT_EQ(DT_CENTER | DT_VCENTER, texts[0].args[4]);
        EXPECT_EQ(static_cast<long long>(want.size()), texts[0].args[5]);
    }
}

// Height of one line of the banner's font: 14 points at 96 dpi are 18 pixels of Arial.
int LineHeight(HWND hwnd) {
    CFont font;
    EXPECT_TRUE(font.CreatePointFont(140, "Arial", NULL));
    LOGFONTA lf{};
    GetObjectA(static_cast<HFONT>(font), sizeof lf, &lf);
    EXPECT_EQ(-18, lf.lfHeight);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(font));
    SIZE size{};
    GetTextExtentPointA(dc, "Bonkaboo", 8, &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    EXPECT_GE(size.cy, 18);
    EXPECT_LE(size.cy, 23);
    return size.cy;
}

// First row of the client area holding a pixel of the given colour, or -1.
int FirstRowWith(HWND hwnd, COLORREF colour, int width) {
    for (int y = 0; y < 200; ++y) {
        if (seam::CountPixels(hwnd, RECT{0, y, width, y + 1}, colour) > 0) {
            return y;
        }
    }
    return -1;
}

TEST_F(PainterTest, BannerBoxFollowsTheWindowTop) {
    struct Case {
        RECT window;
        int box_top;
    } cases[] = {
        {RECT{-10, -10, 1114, 858}, 10},
        {RECT{0, 0, 1024, 768}, 0},
        {RECT{50, 20, 850, 620}, 0},
    };
    for (const Case& c : cases) {
        HWND w = seam::CreateTestWindow(c.window);
        g_nSeed = kStartSeed;
        seam::StartJournal();
        ClearCanvas(w);
        auto texts = seam::Calls("DrawTextA");
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(c.box_top, texts[0].args[1]);
        EXPECT_EQ(c.window.left, texts[0].args[0]);
        EXPECT_EQ(c.window.right, texts[0].args[2]);
        EXPECT_EQ(c.box_top + 3 * LineHeight(w), texts[0].args[3]) << "three lines high";
        // The first line's band starts at the box's top edge.
        int width = c.window.right - c.window.left;
        int first = FirstRowWith(w, RGB(210, 24, 21), width);
        EXPECT_GE(first, c.box_top);
        EXPECT_LE(first, c.box_top + 6) << "glyphs start near the top of the line";
        seam::DestroyTestWindow(w);
    }
}

// Over a painted canvas each line of the banner stands on a black band as wide as its own
// text; the rest of the box keeps what was painted.
TEST_F(PainterTest, BannerLinesStandOnBlackBandsOverAShape) {
    PaintWhite(hwnd);
    HDC dc = GetDC(hwnd);
    DrawBanner(hwnd, dc);
    ReleaseDC(hwnd, dc);
    const int line = LineHeight(hwnd);
    // The first line, centred 10 pixels left of the client area's middle.
    const RECT band{552 - 100, 10, 552 + 100, 10 + line};
    EXPECT_GT(seam::CountPixels(hwnd, band, RGB(0, 0, 0)), 200 * line / 4)
        << "the background behind the glyphs is opaque black";
    EXPECT_EQ(RGB(255, 255, 255), seam::Pixel(hwnd, 20, 10 + line / 2)) << "beside the line";
    EXPECT_EQ(RGB(255, 255, 255), seam::Pixel(hwnd, 552, 10 + 3 * line + 2)) << "below the box";
}

// A measure that fails gives a box of no height, not one as high as the stack happened to be.
TEST_F(PainterTest, AFailedMeasureGivesTheBannerAnEmptyBox) {
    seam::StartJournal();
    seam::FailCall(seam::Fault::GetTextExtentPointA, -1);
    ClearCanvas(hwnd);
    seam::ClearFailures();
    auto texts = seam::Calls("DrawTextA");
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(10, texts[0].args[1]);
    EXPECT_EQ(10, texts[0].args[3]);
    EXPECT_EQ(3, StepsSince(kStartSeed));
}

} // namespace
