// The whole program on the headless driver: keys in; pixels, tones, hive and exit code out.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/Bonkaboo.h"
#include "script.h"
#include "play/painter.h"
#include "play/sound_flag.h"
#include "play/random.h"
#include "play/strokes.h"
#include "testing/input_seam.h"
#include "testing/registry_seam.h"
#include "testing/seam.h"
#include "support/random_model.h"
#include "testing/window_seam.h"

namespace {

using test_support::RandomModel;

const COLORREF kBlack = RGB(0, 0, 0);
// The canvas on a 1024 x 738 full-screen area: (-10, -10) to (1114, 828).
const RECT kWindowRect{-10, -10, 1114, 828};
const int kClientWidth = 1124;
const int kClientHeight = 838;
// Well below the three banner lines, which start 10 pixels down the client area.
const RECT kBelowBanner{0, 120, kClientWidth, kClientHeight};
const long kBelowBannerArea = static_cast<long>(kClientWidth) * (kClientHeight - 120);

// The pitch drawn by the n-th value of the generator from its start (n = 1 is the first).
DWORD PitchOf(int n) {
    return 37 + RandomModel::Nth(n) % 32730;
}

bool IsShapeCall(const std::string& name) {
    return name == "Rectangle" || name == "Ellipse" || name == "RoundRect" || name == "Chord" ||
           name == "Pie";
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset(1024, 768);
        seam::SetWorkArea(RECT{0, 0, 1024, 738});
        seam::ResetKeyboard();
        g_nSeed = RandomModel::kStart;
        g_bSound = 1;
        g_nStrokes = 0;
        theApp.m_pMainWnd = NULL;
        script::Start();
    }
    void TearDown() override {
        seam::ResetKeyboard();
        seam::Reset();
    }

    void Then(std::function<void()> step) { script::Then(std::move(step)); }
    // Presses the keys in order and releases them in reverse, as a hand does.
    void Keys(std::vector<UINT> chord) {
        Then([chord] {
            for (UINT vk : chord) {
                seam::PressKey(vk);
            }
            for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
                seam::ReleaseKey(*it);
            }
        });
    }
    void Exit() { Keys({VK_LCONTROL, VK_LMENU, VK_F8}); }
    void RecordCanvas() {
        Then([this] { canvas = theApp.m_pMainWnd ? theApp.m_pMainWnd->m_hWnd : NULL; });
    }

    // Runs the program as the process does.
    int Run() {
        char cmdline[] = "";
        return WinMain(GetModuleHandleA(NULL), NULL, cmdline, SW_SHOWNORMAL);
    }

    seam::TempPrefix prefix;
    HWND canvas = NULL;
};

TEST_F(ProgramTest, StartsBlackWithTheBannerAndEndsCleanlyOnTheExitCommand) {
    RECT window{}, client{};
    long banner = 0, black = 0;
    int hooksLowLevel = 0, hooksThread = 0;
    bool saverRunning = false;
    LRESULT dragIcon = 0;
    RecordCanvas();
    Then([&] {
        GetWindowRect(canvas, &window);
        GetClientRect(canvas, &client);
        // The start-up wipe's banner, in the generator's first colour.
        banner = seam::CountPixels(canvas, RECT{0, 0, kClientWidth, 120}, RGB(210, 24, 21));
        black = seam::CountPixels(canvas, kBelowBanner, kBlack);
        hooksLowLevel = seam::InstalledHooks(WH_KEYBOARD_LL);
        hooksThread = seam::InstalledHooks(WH_KEYBOARD);
        saverRunning = seam::ScreensaverInhibited();
        dragIcon = SendMessageA(canvas, WM_QUERYDRAGICON, 0, 0);
    });
    Exit();

    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(window.left, kWindowRect.left);
    EXPECT_EQ(window.top, kWindowRect.top);
    EXPECT_EQ(window.right, kWindowRect.right);
    EXPECT_EQ(window.bottom, kWindowRect.bottom);
    EXPECT_EQ(client.right, kClientWidth);
    EXPECT_EQ(client.bottom, kClientHeight);
    EXPECT_GT(banner, 0);
    EXPECT_EQ(black, kBelowBannerArea);
    EXPECT_EQ(hooksLowLevel, 1);
    EXPECT_EQ(hooksThread, 1);
    EXPECT_TRUE(saverRunning);
    EXPECT_NE(dragIcon, 0);

    // Ctrl, then Alt with Ctrl held, are strokes before F8 exits; the exit's own stroke has
    // no window left to draw on but still beeps, with the generator's next value.
    EXPECT_EQ(g_nStrokes, 3);
    std::vector<seam::Tone> tones = seam::Tones();
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[2].frequency, PitchOf(3 + 16 + 16 + 1));
    EXPECT_FALSE(IsWindow(canvas));
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(seam::InstalledHooks(WH_KEYBOARD_LL), 0);
    EXPECT_EQ(seam::InstalledHooks(WH_KEYBOARD), 0);
    EXPECT_FALSE(seam::KeyboardGrabbed());
    EXPECT_FALSE(seam::ScreensaverInhibited());
    EXPECT_NE(seam::ReadFile(prefix.machine_hive()).find("\"Sound\"=dword:00000001"),
              std::string::npos);
}

TEST_F(ProgramTest, InitInstanceReturnsFalseWithTheQuitMessageLeftForTheProcess) {
    Exit();
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    AfxWinTerm();
}

struct KeyCase {
    const char* name;
    std::vector<UINT> chord;
    int strokes;
    bool togglesSound;
    bool exits;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTableTest : public ProgramTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, StrokesSoundAndExit) {
    const KeyCase& c = GetParam();
    bool recorded = false;
    bool alive = false;
    int strokes = -1;
    BYTE sound = 0;
    RecordCanvas();
    Keys(c.chord);
    Then([&] {
        recorded = true;
        alive = IsWindow(canvas);
        strokes = g_nStrokes;
        sound = g_bSound;
    });
    Exit();

    EXPECT_EQ(Run(), 0);
    if (!recorded) { // the case's own chord ended the program
        strokes = g_nStrokes;
        sound = g_bSound;
    }
    EXPECT_EQ(!recorded, c.exits);
    EXPECT_EQ(alive, !c.exits);
    EXPECT_EQ(strokes, c.strokes);
    EXPECT_EQ(sound, c.togglesSound ? 0 : 1);
}

// Modifiers are keys too: Ctrl alone, and Alt while Ctrl is held, are strokes; Alt without
// Ctrl makes system keys, which are no strokes.
INSTANTIATE_TEST_SUITE_P(
    Commands, KeyTableTest,
    ::testing::Values(
        KeyCase{"Letter", {'A'}, 1, false, false}, KeyCase{"F8Alone", {VK_F8}, 1, false, false},
        KeyCase{"CtrlAltF8", {VK_LCONTROL, VK_LMENU, VK_F8}, 3, false, true},
        KeyCase{"CtrlAltShiftF8", {VK_LCONTROL, VK_LMENU, VK_LSHIFT, VK_F8}, 4, false, false},
        KeyCase{"CtrlAltF4", {VK_LCONTROL, VK_LMENU, VK_F4}, 3, true, false},
        KeyCase{"CtrlAltShiftF4", {VK_LCONTROL, VK_LMENU, VK_LSHIFT, VK_F4}, 4, false, false},
        KeyCase{"CtrlF8", {VK_LCONTROL, VK_F8}, 2, false, false},
        KeyCase{"AltF4", {VK_LMENU, VK_F4}, 0, false, false},
        KeyCase{"AltF8", {VK_LMENU, VK_F8}, 0, false, false},
        KeyCase{"Delete", {VK_DELETE}, 1, false, false}, KeyCase{"F1", {VK_F1}, 1, false, false},
        KeyCase{"Escape", {VK_ESCAPE}, 0, false, false},
        KeyCase{"Enter", {VK_RETURN}, 0, false, false}, KeyCase{"Tab", {VK_TAB}, 0, false, false},
        KeyCase{"ArrowLeft", {VK_LEFT}, 0, false, false},
        KeyCase{"ArrowDown", {VK_DOWN}, 0, false, false},
        KeyCase{"CtrlBreak", {VK_LCONTROL, VK_CANCEL}, 1, false, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, BeepsFollowTheSequenceAfterEachShape) {
    Keys({'A'});
    Keys({'B'});
    std::vector<seam::Tone> tones;
    Then([&] { tones = seam::Tones(); });
    Exit();
    EXPECT_EQ(Run(), 0);

    // 3 draws for the start-up banner, then 15 per shape and its banner before each beep.
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].frequency, PitchOf(3 + 15 + 1));
    EXPECT_EQ(tones[1].frequency, PitchOf(3 + 16 + 15 + 1));
    EXPECT_EQ(tones[0].duration_ms, 40u);
    EXPECT_EQ(tones[1].duration_ms, 40u);
}

struct SoundCase {
    const char* name;
    BYTE soundBefore;
    size_t tones; // from the command's three strokes: Ctrl, Alt, F4
    const char* bannerWord;
};

void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

class SoundCommandTest : public ProgramTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundCommandTest, ItsOwnStrokeShowsAndSoundsTheNewState) {
    const SoundCase& c = GetParam();
    g_bSound = c.soundBefore;
    std::vector<seam::Call> texts;
    size_t tones = 0;
    BYTE sound = 0xFF;
    Then([] { seam::StartJournal(); });
    Keys({VK_LCONTROL, VK_LMENU, VK_F4});
    Then([&] {
        texts = seam::Calls("DrawTextA");
        tones = seam::Tones().size();
        sound = g_bSound;
        seam::StopJournal();
    });
    Exit();
    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(sound, c.soundBefore ? 0 : 1);
    EXPECT_EQ(tones, c.tones);
    ASSERT_EQ(texts.size(), 3u);
    std::string wanted = std::string("Press CTRL+ALT+F4 to turn sound ") + c.bannerWord + ".\n";
    EXPECT_NE(texts.back().text.find(wanted), std::string::npos) << texts.back().text;
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundCommandTest,
                         ::testing::Values(SoundCase{"FromOn", 1, 2, "on"},
                                           SoundCase{"FromOff", 0, 1, "off"}),
                         [](const ::testing::TestParamInfo<SoundCase>& info) {
                             return std::string(info.param.name);
                         });

struct RhythmCase {
    const char* name;
    int countBefore;          // the stroke count the run starts from
    std::vector<UINT> before; // keys pressed before the one that should wipe
    int count;                // the count after that key
};

void PrintTo(const RhythmCase& c, std::ostream* os) {
    *os << c.name;
}

class WipeRhythmTest : public ProgramTest, public ::testing::WithParamInterface<RhythmCase> {};

// Every fiftieth stroke wipes: Delete's own stroke counts toward it, and the count keeps the
// rhythm where it would pass the largest int.
TEST_P(WipeRhythmTest, TheFiftiethStrokeWipesTheCanvas) {
    const RhythmCase& c = GetParam();
    g_bSound = 0;
    g_nStrokes = c.countBefore;
    RecordCanvas();
    for (UINT vk : c.before) {
        Keys({vk});
    }
    long blackBefore = -1, blackAfter = -1;
    int strokesBefore = 0, strokes = 0;
    Then([&] {
        blackBefore = seam::CountPixels(canvas, kBelowBanner, kBlack);
        strokesBefore = g_nStrokes;
    });
    Keys({'A'});
    Then([&] {
        blackAfter = seam::CountPixels(canvas, kBelowBanner, kBlack);
        strokes = g_nStrokes;
    });
    Exit();
    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(strokesBefore, c.count - 1);
    EXPECT_EQ(strokes, c.count);
    EXPECT_LT(blackBefore, kBelowBannerArea);
    EXPECT_EQ(blackAfter, kBelowBannerArea);
}

std::vector<UINT> Letters(int n, std::vector<UINT> then = {}) {
    std::vector<UINT> keys(static_cast<size_t>(n), 'A');
    keys.insert(keys.end(), then.begin(), then.end());
    return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, WipeRhythmTest,
    ::testing::Values(RhythmCase{"FiftiethKey", 0, Letters(49), 50},
                      RhythmCase{"DeleteCountsTowardIt", 0, Letters(48, {VK_DELETE}), 50},
                      // INT_MAX, then the 2^31st stroke: 48, as 2^31 is modulo 50.
                      RhythmCase{"PastTheLargestCount", INT_MAX - 1, Letters(3), 50}),
    [](const ::testing::TestParamInfo<RhythmCase>& info) { return std::string(info.param.name); });

struct StoredCase {
    const char* name;
    const char* stored; // the stored value's line, or nullptr for no hive at all
    BYTE sound;         // the flag as the run starts
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredSoundTest : public ProgramTest, public ::testing::WithParamInterface<StoredCase> {};

// A run starts with the stored setting; the sound command changes the flag but not what is
// stored, which only the exit command writes.
TEST_P(StoredSoundTest, RunStartsAsStoredAndOnlyTheExitCommandStores) {
    const StoredCase& c = GetParam();
    const std::string hive =
        c.stored ? std::string("Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\n") +
                       c.stored + "\n"
                 : std::string();
    if (c.stored) {
        seam::WriteFile(prefix.machine_hive(), hive);
    }
    BYTE soundAtStart = 0xFF, soundAfterCommand = 0xFF;
    std::string startBanner, hiveAfterCommand;
    bool hiveThereAfterCommand = true;
    Then([&] {
        soundAtStart = g_bSound;
        std::vector<seam::Call> texts = seam::Calls("DrawTextA");
        startBanner = texts.empty() ? "" : texts.front().text;
        seam::StopJournal();
    });
    Keys({VK_LCONTROL, VK_LMENU, VK_F4});
    Then([&] {
        soundAfterCommand = g_bSound;
        hiveThereAfterCommand = seam::FileExists(prefix.machine_hive());
        hiveAfterCommand = seam::ReadFile(prefix.machine_hive());
    });
    Exit();
    seam::StartJournal();
    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(soundAtStart, c.sound);
    EXPECT_NE(startBanner.find(c.sound ? "turn sound off." : "turn sound on."), std::string::npos)
        << startBanner;
    EXPECT_EQ(soundAfterCommand, c.sound ? 0 : 1);
    EXPECT_EQ(hiveThereAfterCommand, c.stored != nullptr);
    EXPECT_EQ(hiveAfterCommand, hive) << "stored before the exit command";
    EXPECT_NE(seam::ReadFile(prefix.machine_hive())
                  .find(c.sound ? "\"Sound\"=dword:00000000" : "\"Sound\"=dword:00000001"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Setting, StoredSoundTest,
                         ::testing::Values(StoredCase{"NoHive", nullptr, 1},
                                           StoredCase{"StoredOff", "\"Sound\"=dword:00000000", 0},
                                           StoredCase{"StoredOn", "\"Sound\"=dword:00000001", 1}),
                         [](const ::testing::TestParamInfo<StoredCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ProgramTest, DeleteWipesThenPaintsOneShape) {
    g_bSound = 0;
    RecordCanvas();
    Keys({'A'});
    Keys({'B'});
    std::vector<seam::Call> shapes;
    Then([] { seam::StartJournal(); });
    Keys({VK_DELETE});
    Then([&] {
        for (const seam::Call& call : seam::Journal()) {
            if (IsShapeCall(call.name)) {
                shapes.push_back(call);
            }
        }
        seam::StopJournal();
    });
    Exit();
    EXPECT_EQ(Run(), 0);

    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].name, "Rectangle");
    std::vector<long long> whole{0, 0, kClientWidth, kClientHeight};
    EXPECT_EQ(shapes[0].args, whole);
}

TEST_F(ProgramTest, UncoveredPartComesBackBlack) {
    g_bSound = 0;
    RecordCanvas();
    for (int i = 0; i < 5; ++i) {
        Keys({'A'});
    }
    long blackBefore = -1, blackAfter = -1;
    Then([&] {
        blackBefore = seam::CountPixels(canvas, kBelowBanner, kBlack);
        seam::Expose(canvas, &kBelowBanner);
    });
    Then([&] { blackAfter = seam::CountPixels(canvas, kBelowBanner, kBlack); });
    Exit();
    EXPECT_EQ(Run(), 0);

    EXPECT_LT(blackBefore, kBelowBannerArea);
    EXPECT_EQ(blackAfter, kBelowBannerArea);
}

TEST_F(ProgramTest, CloseHelpAndMouseDoNothing) {
    RecordCanvas();
    Keys({'A'});
    long blackBefore = -1, blackAfter = -1;
    LRESULT help = 0;
    bool alive = false;
    int strokes = -1;
    size_t tones = 0;
    Then([&] {
        blackBefore = seam::CountPixels(canvas, RECT{0, 0, kClientWidth, kClientHeight}, kBlack);
        tones = seam::Tones().size();
        seam::CloseRequest(canvas);
        seam::MoveMouse(300, 300);
        PostMessageA(canvas, WM_CLOSE, 0, 0);
        HELPINFO info{};
        info.cbSize = sizeof info;
        help = SendMessageA(canvas, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    });
    Then([&] {
        alive = IsWindow(canvas);
        strokes = g_nStrokes;
        blackAfter = seam::CountPixels(canvas, RECT{0, 0, kClientWidth, kClientHeight}, kBlack);
        tones = seam::Tones().size() - tones;
    });
    Exit();
    EXPECT_EQ(Run(), 0);

    EXPECT_TRUE(alive);
    EXPECT_EQ(help, TRUE);
    EXPECT_EQ(strokes, 1);
    EXPECT_EQ(tones, 0u);
    EXPECT_EQ(blackAfter, blackBefore);
}

} // namespace
