// The stored sound setting: what each stored value means at start-up, and what a save writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <windows.h>

#include "play/sound_flag.h"
#include "settings/settings.h"
#include "testing/registry_seam.h"
#include "testing/seam.h"

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";
const std::string kSection = "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\n";

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::ClearFailures();
        g_bSound = 1;
    }
    void TearDown() override {
        seam::ClearFailures();
        seam::StopJournal();
        g_bSound = 1;
        EXPECT_EQ(0u, seam::LiveKeys()) << "every opened key is closed";
    }
    std::string Hive() const { return seam::ReadFile(prefix.machine_hive()); }
    void Store(const std::string& text) { seam::WriteFile(prefix.machine_hive(), text); }

    seam::TempPrefix prefix;
};

struct Stored {
    const char* what;
    std::string hive; // empty: no file at all
    BYTE before;
    BYTE after;
};

TEST_F(SettingsTest, LoadTurnsTheStoredNumberIntoTheFlag) {
    const Stored cases[] = {
        {"no hive", "", 1, 1},
        {"no hive keeps off", "", 0, 0},
        {"key without the value", kHead + kSection, 0, 0},
        {"value under another key",
         kHead + "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor]\n"
                 "\"Sound\"=dword:00000000\n",
         0, 0},
        {"stored 0", kHead + kSection + "\"Sound\"=dword:00000000\n", 1, 0},
        {"stored 1", kHead + kSection + "\"Sound\"=dword:00000001\n", 0, 1},
        {"stored 7", kHead + kSection + "\"Sound\"=dword:00000007\n", 0, 1},
        {"only the high byte set", kHead + kSection + "\"Sound\"=dword:01000000\n", 0, 1},
        {"name in another case", kHead + kSection + "\"SOUND\"=dword:00000000\n", 1, 0},
        {"type not examined: 4-byte binary", kHead + kSection + "\"Sound\"=hex:00,00,00,00\n", 1,
         0},
        {"type not examined: 3-char string", kHead + kSection + "\"Sound\"=\"abc\"\n", 0, 1},
        {"long string: query fails", kHead + kSection + "\"Sound\"=\"sound is off\"\n", 0, 0},
        {"qword: query fails", kHead + kSection + "\"Sound\"=hex(b):00,00,00,00,00,00,00,00\n", 0,
         0},
        // Shorter than four bytes: the bytes not filled count as zero.
        {"one byte 00", kHead + kSection + "\"Sound\"=hex:00\n", 1, 0},
        {"one byte 05", kHead + kSection + "\"Sound\"=hex:05\n", 0, 1},
        {"two bytes 00,01", kHead + kSection + "\"Sound\"=hex:00,01\n", 0, 1},
        {"no bytes", kHead + kSection + "\"Sound\"=hex:\n", 1, 0},
        {"empty string (one NUL)", kHead + kSection + "\"Sound\"=\"\"\n", 1, 0},
        {"damaged hive", kHead + kSection + "\"Sound\"=dword:00000000\n\"X\"=hex:zz\n", 1, 1},
    };
    for (const Stored& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hive.empty()) {
            std::remove(prefix.machine_hive().c_str());
        } else {
            Store(c.hive);
        }
        g_bSound = c.before;
        LoadSoundSetting();
        EXPECT_EQ(c.after, g_bSound);
        EXPECT_EQ(0u, seam::LiveKeys());
    }
}

TEST_F(SettingsTest, SaveWritesExactlyOneOrZeroAndCreatesTheKey) {
    const struct {
        BYTE flag;
        const char* line;
    } cases[] = {{7, "\"Sound\"=dword:00000001\n"},
                 {1, "\"Sound\"=dword:00000001\n"},
                 {0, "\"Sound\"=dword:00000000\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flag));
        g_bSound = c.flag;
        SaveSoundSetting();
        EXPECT_EQ(kHead +
                      "[HKEY_LOCAL_MACHINE\\Software]\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor]\n\n" +
                      kSection + c.line + "\n",
                  Hive());
        EXPECT_EQ(0u, seam::LiveKeys());
    }
}

TEST_F(SettingsTest, AStored7LoadsAsOnAndSavesAs1BesideOtherValues) {
    Store(kHead + kSection +
          "\"Volume\"=hex(b):01,02,03,04,05,06,07,08\n"
          "\"Sound\"=dword:00000007\n");
    g_bSound = 0;
    LoadSoundSetting();
    EXPECT_EQ(1, g_bSound);
    SaveSoundSetting();
    EXPECT_EQ(kHead + kSection +
                  "\"Volume\"=hex(b):01,02,03,04,05,06,07,08\n"
                  "\"Sound\"=dword:00000001\n",
              Hive());
}

// A UTF-16LE file's bytes, as regedit exports: the byte-order mark, then the text.
std::string Utf16(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

struct RoundTrip {
    const char* what;
    std::string file;
    enum { kPlain, kLink, kReadOnly } setup;
    mode_t mode;      // the file's mode before the save, which the save keeps
    BYTE loads;       // the flag after LoadSoundSetting, which starts from 1
    BYTE saved;       // the flag SaveSoundSetting saves
    std::string want; // the file's bytes after the save
};

std::vector<RoundTrip> RoundTrips() {
    const std::string crlf = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "; the adult's note\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\r\n";
    const std::u16string regedit = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                   u"[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\r\n"
                                   u"\"Gr\u00fc\u00dfe\"=\"\u2603 \U0001F600\"\r\n";
    const std::string bom = "\xEF\xBB\xBF";
    const std::string plain = kHead + kSection + "\"Sound\"=dword:00000000\n";
    return {
        {"CRLF and comments", crlf + "\"Sound\"=dword:00000000\r\n; after it\r\n",
         RoundTrip::kPlain, 0600, 0, 1, crlf + "\"Sound\"=dword:00000001\r\n; after it\r\n"},
        {"UTF-8 byte-order mark", bom + kHead + kSection + "\"Sound\"=dword:00000001\n",
         RoundTrip::kPlain, 0644, 1, 0, bom + kHead + kSection + "\"Sound\"=dword:00000000\n"},
        {"upper-case hex, names and keywords",
         kHead + kSection + "\"Colour\"=hex:DE,AD,BE,EF\n\"SOUND\" = DWORD:0000000A\n",
         RoundTrip::kPlain, 0640, 1, 0,
         kHead + kSection + "\"Colour\"=hex:DE,AD,BE,EF\n\"SOUND\" = DWORD:00000000\n"},
        {"hex(4) stays hex(4)", kHead + kSection + "\"Sound\"=hex(4):01,00,00,00\n",
         RoundTrip::kPlain, 0604, 1, 0, kHead + kSection + "\"Sound\"=hex(4):00,00,00,00\n"},
        {"UTF-16LE as regedit exports", Utf16(regedit + u"\"Sound\"=dword:00000000\r\n\r\n"),
         RoundTrip::kPlain, 0600, 0, 1, Utf16(regedit + u"\"Sound\"=dword:00000001\r\n\r\n")},
        {"UTF-16LE without the value yet", Utf16(regedit), RoundTrip::kPlain, 0644, 1, 0,
         Utf16(regedit + u"\"Sound\"=dword:00000000\r\n")},
        {"a new value after the key's last line, in its line ends",
         crlf + "\"Other\"=dword:00000005\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n", RoundTrip::kPlain,
         0660, 1, 1,
         crlf + "\"Other\"=dword:00000005\r\n\"Sound\"=dword:00000001\r\n\r\n"
                "[HKEY_CURRENT_USER\\X]\r\n"},
        {"no line end at the end", kHead + kSection + "\"Sound\"=dword:00000001", RoundTrip::kPlain,
         0600, 1, 0, kHead + kSection + "\"Sound\"=dword:00000000"},
        {"a link to the hive", plain, RoundTrip::kLink, 0600, 0, 1,
         kHead + kSection + "\"Sound\"=dword:00000001\n"},
        {"a read-only (0444) hive", plain, RoundTrip::kReadOnly, 0444, 1, 1, plain},
    };
}

// A save changes the one value and keeps every other byte of the file: its encoding, line
// ends, comments and spellings; it writes through a link and never over a read-only file.
TEST_F(SettingsTest, ASaveChangesOnlyTheSoundValueOfTheFile) {
    const std::string elsewhere = prefix.dir() + "/elsewhere";
    const std::string target = elsewhere + "/kept.reg";
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.what);
        std::remove(prefix.machine_hive().c_str());
        seam::RemoveTree(elsewhere);
        std::string where = prefix.machine_hive();
        if (c.setup == RoundTrip::kLink) {
            ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
            ASSERT_EQ(0, symlink("elsewhere/kept.reg", prefix.machine_hive().c_str()));
            where = target;
        }
        seam::WriteFile(where, c.file);
        ASSERT_EQ(0, chmod(where.c_str(), c.mode));
        struct stat st;
        g_bSound = 1;
        LoadSoundSetting();
        EXPECT_EQ(c.loads, g_bSound) << "read wrongly";
        g_bSound = c.saved;
        SaveSoundSetting();
        EXPECT_EQ(c.want, seam::ReadFile(where));

        ASSERT_EQ(0, lstat(prefix.machine_hive().c_str(), &st));
        EXPECT_EQ(c.setup == RoundTrip::kLink, S_ISLNK(st.st_mode)) << "the link was replaced";
        ASSERT_EQ(0, stat(where.c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 07777) << "the file's mode changed";
        std::vector<std::string> files{"system.reg", "system.reg.lock"};
        if (c.setup == RoundTrip::kLink) {
            files.insert(files.begin(), "elsewhere");
        }
        EXPECT_EQ(files, seam::ListDir(prefix.dir())) << "a temporary file was left";
        if (c.setup == RoundTrip::kLink) {
            EXPECT_EQ(std::vector<std::string>{"kept.reg"}, seam::ListDir(elsewhere))
                << "a temporary file was left beside the target";
        }
        chmod(where.c_str(), 0600);
    }
}

TEST_F(SettingsTest, BothCallsAskForFullAccessToTheMachineKey) {
    seam::StartJournal();
    LoadSoundSetting();
    SaveSoundSetting();
    const std::vector<seam::Call> opens = seam::Calls("RegOpenKeyExA");
    const std::vector<seam::Call> creates = seam::Calls("RegCreateKeyExA");
    ASSERT_EQ(1u, opens.size());
    ASSERT_EQ(1u, creates.size());
    for (const seam::Call& c : {opens[0], creates[0]}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ("Software\\Quillmoor\\Bonkaboo", c.text);
        ASSERT_EQ(3u, c.args.size());
        EXPECT_EQ(reinterpret_cast<intptr_t>(HKEY_LOCAL_MACHINE), c.args[0]);
        EXPECT_EQ(0xF003F, c.args[2]);
    }
    EXPECT_EQ(REG_OPTION_NON_VOLATILE, creates[0].args[1]);
}

TEST_F(SettingsTest, WithoutWriteRightsNeitherLoadNorSaveReachTheValue) {
    const std::string off = kHead + kSection + "\"Sound\"=dword:00000000\n";
    Store(off);
    seam::FailCall(seam::Fault::RegAccessDenied, -1);
    LoadSoundSetting();
    EXPECT_EQ(1, g_bSound) << "full access asked for and refused: sound starts on";
    SaveSoundSetting();
    EXPECT_EQ(off, Hive());
}

TEST_F(SettingsTest, SaveLeavesADamagedHiveAlone) {
    const std::string damaged = kHead + kSection + "\"Sound\"=dword:00000000\n\"X\"=hex:zz\n";
    Store(damaged);
    g_bSound = 1;
    SaveSoundSetting();
    EXPECT_EQ(damaged, Hive());
}

TEST_F(SettingsTest, AFailedWriteKeepsTheStoredValue) {
    const std::string off = kHead + kSection + "\"Sound\"=dword:00000000\n";
    Store(off);
    for (seam::Fault fault : {seam::Fault::RegWrite, seam::Fault::RegRename}) {
        SCOPED_TRACE(posix::fault_point_name(fault));
        seam::FailCall(fault);
        g_bSound = 1;
        SaveSoundSetting();
        EXPECT_EQ(off, Hive());
        LoadSoundSetting();
        EXPECT_EQ(0, g_bSound);
    }
}

} // namespace
