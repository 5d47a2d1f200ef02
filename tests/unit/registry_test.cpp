// The registry on its hive files: documented results, the file format, and keeping files safe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <windows.h>

#include "advapi32/hive.h"
#include "support/child.h"
#include "testing/registry_seam.h"
#include "testing/seam.h"

namespace posix::hive {
// A value in a failed comparison: its name, type and bytes.
static void PrintTo(const Value& v, std::ostream* os) {
    *os << '"' << v.name << "\" type " << v.type << " data";
    // Bytes are cast to unsigned because a uint8_t sent to a stream prints as a character, not as
    // a number.
    for (uint8_t b : v.data) {
        *os << ' ' << static_cast<unsigned>(b);
    }
}
} // namespace posix::hive

namespace {

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";
// Three levels below the root, so creating it in an empty hive also has to make two parents.
const char kAppKey[] = "Software\\Quillmoor\\Bonkaboo";

// Copies the string by its length, zeros included. A string built as std::string("default", 8)
// therefore gives seven letters and the terminating zero, as REG_SZ data is stored.
std::vector<BYTE> Bytes(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// Gives each test its own prefix and checks at the end that the number of live keys is back where
// it started. The helpers wrap the calls whose results the tests compare with the bytes on disk.
class RegistryTest : public ::testing::Test {
  protected:
    // Faults are cleared here and again in TearDown, so one armed by a test that stopped at an
    // ASSERT cannot reach the next test.
    void SetUp() override {
        seam::ClearFailures();
        keys_before = seam::LiveKeys();
    }
    // This runs even after an ASSERT has ended the test early, so such a test may report open keys
    // as well as its own failure.
    void TearDown() override {
        seam::ClearFailures();
        EXPECT_EQ(keys_before, seam::LiveKeys()) << "a test left a key open";
    }

    // Opens or creates `sub` below HKEY_LOCAL_MACHINE, and the caller must close the handle
    // returned. A failure is recorded with EXPECT because ASSERT needs a function returning void,
    // so the test goes on with whatever handle came back, null if the call set none.
    HKEY Create(const char* sub, REGSAM sam = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY k = nullptr;
        DWORD d = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub, 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, sam, nullptr, &k, &d));
        if (disposition) {
            *disposition = d;
        }
        return k;
    }
    // Stores the bytes as given: text must bring its own terminating zero, and a null name means
    // the key's default value. An empty vector is passed as size 0, with a data pointer that may
    // be null.
    LONG Set(HKEY k, const char* name, DWORD type, const std::vector<BYTE>& data) {
        return RegSetValueExA(k, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    }
    // The four bytes are taken in memory order, so on a little-endian machine 2 is stored as 02 00
    // 00 00.
    LONG SetDword(HKEY k, const char* name, DWORD v) {
        return RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    }
    // A value's type and bytes, or the error the query gave.
    LONG Get(HKEY k, const char* name, DWORD& type, std::vector<BYTE>& data) {
        // Two queries: the first, with a null buffer, learns the type and size, and the second
        // fills a buffer of that size. An error from the first is returned with `data` left alone.
        DWORD size = 0;
        LONG rc = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
        // The filler is not zero, so a byte the second query fails to write does not pass for a
        // stored zero.
        data.assign(size, 0xCC);
        return RegQueryValueExA(k, name, nullptr, &type, data.data(), &size);
    }
    // Reads the file anew on each call, so a comparison sees what was really saved and not what
    // the registry holds in memory.
    std::string Hive() const { return seam::ReadFile(prefix.machine_hive()); }

    seam::TempPrefix prefix;
    size_t keys_before = 0;
};

// Opening must not create anything, while creating makes the whole path and tells a new key from
// an existing one.
TEST_F(RegistryTest, CreateMakesMissingParentsAndSaysWhetherItCreated) {
    HKEY k = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_READ, &k));
    EXPECT_FALSE(seam::FileExists(prefix.machine_hive())) << "a failed open wrote nothing";

    DWORD disposition = 0;
    HKEY created = Create(kAppKey, KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    // A second handle to the same key, which has to be closed separately from the first.
    HKEY again = Create(kAppKey, KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);

    // The disposition speaks for the last key of the path, so the parents are checked by opening
    // them.
    for (const char* parent : {"Software", "Software\\Quillmoor"}) {
        HKEY p = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent, 0, KEY_READ, &p))
            << parent;
        RegCloseKey(p);
    }
    // A path relative to an open key.
    HKEY software = nullptr, relative = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS, &software));
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(software, "Quillmoor\\Bonkaboo", 0, KEY_READ, &relative));
    // The key exists but has no values. Its query gives the same error as opening a missing key,
    // and Get returns it from its first call.
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Get(relative, "Sound", type, data));

    // Two of these handles name the same key in `again` and `created`, and two were opened along
    // one path. Closing one must leave the others valid, so each close has to succeed.
    for (HKEY h : {relative, software, again, created}) {
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(h));
    }
}

// The eight-byte value is read with no buffer, with one of four bytes and with one of twelve,
// which covers asking for the size, too little room and room to spare.
TEST_F(RegistryTest, QueryReportsSizesAndFillsOnlyTheValuesBytes) {
    HKEY k = Create(kAppKey);
    const std::vector<BYTE> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Blob", REG_BINARY, eight));

    DWORD type = 0, size = 0;
    // With a null buffer the call succeeds and reports the size, although `size` came in as 0.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "Blob", nullptr, &type, nullptr, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);

    BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    size = sizeof small;
    // `size` is both input and output: it goes in as the room available, 4, and comes out as the
    // room needed, 8.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(k, "Blob", nullptr, &type, small, &size));
    EXPECT_EQ(8u, size) << "the size needed";

    BYTE big[12];
    std::memset(big, 0xAA, sizeof big);
    // Must be set again, as the last call left 8 in it, not the length of this buffer.
    size = sizeof big;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "Blob", nullptr, &type, big, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(0, std::memcmp(big, eight.data(), 8));
    // Bytes 8 to 11 must still hold the filler: a larger buffer is not padded or cleared.
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(0xAA, big[i]) << "byte " << i << " lies past the value";
    }
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(k, "Missing", nullptr, &type, big, &size));
    RegCloseKey(k);
}

// The key and value are made in one spelling, then reached in others. Lookup ignores case, but the
// file keeps the names as first written.
TEST_F(RegistryTest, NamesMatchInAnyCaseAndKeepTheirFirstSpelling) {
    HKEY k = Create("Software\\MixedCase\\Key");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "SoundLevel", 1));
    RegCloseKey(k);

    HKEY upper = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\mixedcase\\KEY", 0,
                                           KEY_ALL_ACCESS, &upper));
    // Has to change the existing value. If names were compared exactly, this would add a second
    // value and leave the first at 1.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(upper, "SOUNDLEVEL", 2));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(ERROR_SUCCESS, Get(upper, "soundlevel", type, data));
    EXPECT_EQ((std::vector<BYTE>{2, 0, 0, 0}), data);
    RegCloseKey(upper);

    // Create must also match in any case, or the hive would gain a twin of the key.
    DWORD disposition = 0;
    RegCloseKey(Create("software\\MIXEDCASE\\key", KEY_ALL_ACCESS, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);

    std::string text = Hive();
    // Header and value are searched for as one string, which shows that the new data 2 stands
    // under the first spelling of both names.
    EXPECT_NE(std::string::npos, text.find("[HKEY_LOCAL_MACHINE\\Software\\MixedCase\\Key]\n"
                                           "\"SoundLevel\"=dword:00000002\n"))
        << text;
    // The later spellings must not appear anywhere, neither as replacements nor as duplicates.
    EXPECT_EQ(std::string::npos, text.find("SOUNDLEVEL")) << text;
    EXPECT_EQ(std::string::npos, text.find("SOFTWARE")) << text;
}

TEST_F(RegistryTest, BadHandlesAreRefused) {
    HKEY closed = Create(kAppKey);
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
    // One handle that was valid until it was closed, and one number that was not obtained from any
    // registry call.
    const HKEY bad[] = {closed, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234))};
    for (HKEY h : bad) {
        HKEY out = nullptr;
        DWORD type = 0, size = 4, v = 1;
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(h, "", 0, KEY_READ, &out));
        EXPECT_EQ(ERROR_INVALID_HANDLE,
                  RegCreateKeyExA(h, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
        EXPECT_EQ(ERROR_INVALID_HANDLE,
                  RegQueryValueExA(h, "Sound", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size));
        EXPECT_EQ(ERROR_INVALID_HANDLE, SetDword(h, "Sound", v));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegDeleteValueA(h, "Sound"));
        // Closing a closed handle is an error too, not a silent success.
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(h));
    }
}

// Compares the complete file, so order, blank lines and line wrapping are fixed here along with
// the encoding of the types.
TEST_F(RegistryTest, WritesTheRegeditFormat) {
    HKEY k = Create("Software\\Test");
    // Thirty bytes are enough to force a continuation line. The first line holds 22 of them, 00 to
    // 15 in hex, and is 79 characters long with its backslash; the other 8 follow after two
    // spaces.
    std::vector<BYTE> thirty;
    for (int i = 0; i < 30; ++i) {
        thirty.push_back(static_cast<BYTE>(i));
    }
    // 0x0123456789ABCDEF with its lowest byte first. The file lists the bytes in this stored
    // order.
    const std::vector<BYTE> qword = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    // A null name is written as @, without quotes.
    ASSERT_EQ(ERROR_SUCCESS, Set(k, nullptr, REG_SZ, Bytes(std::string("default", 8))));
    // Five characters and the zero. In the file the backslash and the quote are each escaped with
    // a backslash, and the zero is implied by the quoted form.
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Text", REG_SZ, Bytes(std::string("a\\b\"c", 6))));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Number", 42));
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Bytes", REG_BINARY, thirty));
    // Of the string types, plain REG_SZ alone is written in quotes here. This one becomes hex(2),
    // where the terminating zero shows as 00.
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Path", REG_EXPAND_SZ, Bytes(std::string("%H%", 4))));
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Big", REG_QWORD, qword));
    // Two bytes cannot be written as dword:, which stands for four, so the value falls back to
    // hex(4) and keeps both its type and its length.
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Short", REG_DWORD, {1, 2}));
    // A newline inside quotes would break the line-based format, so this string is written as
    // hex(1) with the newline as 0a.
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Lines", REG_SZ, Bytes(std::string("a\nb", 4))));
    // Empty data still gets a line, with nothing after the colon, so the value is not lost on the
    // next load.
    ASSERT_EQ(ERROR_SUCCESS, Set(k, "Empty", REG_BINARY, {}));
    RegCloseKey(k);

    // Software has no values of its own but gets a section, while the root gets none. Values stand
    // in the order they were set.
    EXPECT_EQ(kHead + "[HKEY_LOCAL_MACHINE\\Software]\n\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"
                      "@=\"default\"\n"
                      "\"Text\"=\"a\\\\b\\\"c\"\n"
                      "\"Number\"=dword:0000002a\n"
                      "\"Bytes\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,"
                      "13,14,15,\\\n"
                      "  16,17,18,19,1a,1b,1c,1d\n"
                      "\"Path\"=hex(2):25,48,25,00\n"
                      "\"Big\"=hex(b):ef,cd,ab,89,67,45,23,01\n"
                      "\"Short\"=hex(4):01,02\n"
                      "\"Lines\"=hex(1):61,0a,62,00\n"
                      "\"Empty\"=hex:\n"
                      "\n",
              Hive());
}

// Every value of `a`, and every key below it, is in `b` with the same type and bytes.
void ExpectContained(const posix::hive::Key& a, const posix::hive::Key& b,
                     const std::string& path) {
    // The check runs one way: `b` may hold more than `a`, which lets the caller add a value and
    // still prove that nothing was lost.
    for (const auto& v : a.values()) {
        const posix::hive::Value* w = b.find_value(v.name);
        // Stops before the null pointer is used. ASSERT leaves just this call, so the levels above
        // go on with their remaining keys.
        ASSERT_NE(nullptr, w) << path << " lost " << v.name;
        EXPECT_EQ(v, *w) << path;
    }
    for (const auto& c : a.children()) {
        const posix::hive::Key* d = b.find_child(c->name());
        ASSERT_NE(nullptr, d) << path << " lost key " << c->name();
        // Compares the spelling too, so a key found under another case of its name would not pass.
        EXPECT_EQ(c->name(), d->name());
        ExpectContained(*c, *d, path + "\\" + c->name());
    }
}

TEST_F(RegistryTest, AWriteKeepsEveryOtherKeyValueAndType) {
    // As an adult might leave it: CRLF ends, a comment, spaces, an upper-case hex, a value of a
    // type nobody knows, data over continuation lines, another root's section.
    const std::string foreign = "Windows Registry Editor Version 5.00\r\n\r\n"
                                "; kept by hand\r\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Other Vendor\\Tool]\r\n"
                                "@=\"the default\"\r\n"
                                "\"Quote\"=\"say \\\"hi\\\" to C:\\\\\"\r\n"
                                "\"Multi\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,\\\r\n"
                                "  00,00,00,00,00\r\n"
                                "\"Odd\"=hex(1234abcd):DE,AD,be,ef\r\n"
                                "\"None\"=hex(0):\r\n"
                                "\"Q\"=hex(b):01,00,00,00,00,00,00,80\r\n"
                                "\"Level\" = dword:FFFFFFFF\r\n"
                                "\r\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\r\n"
                                "\"Colour\"=hex:00,ff\r\n"
                                "\r\n"
                                "[HKEY_CURRENT_USER\\Console]\r\n"
                                "\"FaceName\"=\"Mono\"\r\n";
    // Written behind the registry's back, so the calls below have to load it from disk.
    seam::WriteFile(prefix.machine_hive(), foreign);
    posix::hive::Tree before;
    std::string error;
    ASSERT_TRUE(posix::hive::parse(foreign, before, &error)) << error;

    // The key is already in the file, so opening it must add nothing: the comparison below allows
    // for one new line in all.
    HKEY k = Create(kAppKey);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 1));
    const std::string first = Hive();
    // Byte for byte: the new value after its key's last line, in the file's line ends.
    const std::string colour = "\"Colour\"=hex:00,ff\r\n";
    std::string want = foreign;
    // The insertion point is the end of the Colour line, which comes before the blank line that
    // closes the section. Sound must land there and not at the end of the file.
    want.insert(want.find(colour) + colour.size(), "\"Sound\"=dword:00000001\r\n");
    EXPECT_EQ(want, first);
    posix::hive::Tree after;
    ASSERT_TRUE(posix::hive::parse(first, after, &error)) << error;
    // Byte equality was checked above; this adds that the result still parses to the same keys,
    // types and data. The new Sound value is extra in `after`, which this direction permits.
    ExpectContained(before.root, after.root, "");
    // The parsed tree has one root above the registry's roots, so HKEY_LOCAL_MACHINE is itself the
    // first step of the path.
    const posix::hive::Value* sound =
        posix::hive::find_path(after.root,
                               {"HKEY_LOCAL_MACHINE", "Software", "Quillmoor", "Bonkaboo"})
            ->find_value("Sound");
    ASSERT_NE(nullptr, sound);
    EXPECT_EQ((posix::hive::Value{"Sound", REG_DWORD, {1, 0, 0, 0}}), *sound);

    // The written form is stable: changing a value and back gives the same bytes.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 0));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 1));
    EXPECT_EQ(first, Hive());

    // A removed value takes its line with it; a new key comes at the end, after a blank line.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(k, "Colour"));
    // `want` is carried forward as the running expectation: it already holds the Sound line, and
    // now loses Colour together with its line end.
    want.erase(want.find(colour), colour.size());
    EXPECT_EQ(want, Hive());
    // The file's last section ends without a blank line, so the save has to supply one before the
    // new header. The key goes after the HKEY_CURRENT_USER section, although its parent stands
    // earlier.
    RegCloseKey(Create("Software\\Quillmoor\\Bonkaboo\\New"));
    EXPECT_EQ(want + "\r\n[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo\\New]\r\n\r\n",
              Hive());
    RegCloseKey(k);
}

TEST_F(RegistryTest, DeleteValueRemovesOnlyThatValue) {
    HKEY k = Create(kAppKey);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Other", 2));
    // Deletion matches in any case as well. The second attempt, in the original spelling, must
    // then find nothing.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(k, "SOUND"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(k, "Sound"));
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Get(k, "Sound", type, data));
    EXPECT_EQ(ERROR_SUCCESS, Get(k, "Other", type, data));
    RegCloseKey(k);
}

// A hive that holds the program's key but cannot be read as a whole.
// `line`: where the parser finds the fault, which the user is told (0: no line to name).
struct Damage {
    // Names the case in the trace when a check fails.
    const char* what;
    // The exact bytes of the file, which may include zeros.
    std::string text;
    int line = 0;
};

std::vector<Damage> DamagedHives() {
    const std::string body = "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\n"
                             "\"Sound\"=dword:00000000\n";
    // One section naming 513 keys below the root. That is one more than the 512 per line that
    // HiveParseTest expects to be accepted.
    std::string deep = "[HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 513; ++i) {
        deep += "\\k";
    }
    // Cases that give no line leave it at 0, and the test then checks just that the file is named.
    // The binary case passes its length, 4, because its text begins with a zero byte.
    return {
        {"empty file", ""},
        {"no header", body, 1},
        {"another header", "REGEDIT4\n\n" + body},
        {"bad hex digit", kHead + body + "\"B\"=hex:01,0g\n", 5},
        {"hex continued past the end", kHead + body + "\"B\"=hex:01,\\\n"},
        {"empty hex byte", kHead + body + "\"B\"=hex:01,,02\n"},
        {"bad hex type", kHead + body + "\"B\"=hex(zz):01\n"},
        {"unterminated string", kHead + body + "\"B\"=\"abc\n"},
        {"unknown escape", kHead + body + "\"B\"=\"C:\\temp\"\n"},
        {"text after a string", kHead + body + "\"B\"=\"a\" x\n"},
        {"dword too long", kHead + body + "\"B\"=dword:123456789\n"},
        {"deletion of a value", kHead + body + "\"B\"=-\n"},
        {"deletion of a key", kHead + body + "[-HKEY_LOCAL_MACHINE\\Software\\X]\n"},
        {"section without ]", kHead + body + "[HKEY_LOCAL_MACHINE\\Software\\X\n"},
        {"abbreviated root", kHead + body + "[HKLM\\Software\\X]\n"},
        {"empty key name", kHead + body + "[HKEY_LOCAL_MACHINE\\\\Software]\n"},
        {"unknown value kind", kHead + body + "\"B\"=str(2):\"x\"\n"},
        {"stray line", kHead + body + "garbage\n", 5},
        {"value before any section", kHead + "\"B\"=dword:00000001\n" + body, 3},
        {"binary junk", kHead + body + std::string("\x00\x01\xff\n", 4)},
        {"keys nested too deep", kHead + body + deep + "]\n"},
        {"key name too long",
         kHead + body + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'n') + "]\n"},
    };
}

// Each damaged file replaces the last while the registry keeps running, so its state must follow
// the file. Reading treats the hive as missing, but writing must fail: starting from an empty hive
// would wipe out data that a person could still repair.
TEST_F(RegistryTest, DamagedHiveReadsAsMissingAndIsNeverOverwritten) {
    size_t said_before = seam::Said().size();
    for (const Damage& d : DamagedHives()) {
        SCOPED_TRACE(d.what);
        seam::WriteFile(prefix.machine_hive(), d.text);
        HKEY k = nullptr;
        EXPECT_EQ(ERROR_FILE_NOT_FOUND,
                  RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_READ, &k));
        // Any error will do here, unlike the open above, which must say that the key is missing.
        EXPECT_NE(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &k, nullptr));
        // The root handle needs no open, so this tries a save even though the program's key cannot
        // be reached.
        EXPECT_NE(ERROR_SUCCESS, SetDword(HKEY_LOCAL_MACHINE, "Sound", 1));
        EXPECT_EQ(d.text, Hive()) << "the damaged hive changed";
        // The lock file stays after use, but a refused save must leave no temporary file beside
        // it.
        EXPECT_EQ((std::vector<std::string>{"system.reg", "system.reg.lock"}),
                  seam::ListDir(prefix.dir()));
        // Read many times, said at most once (a fault said before is not said again): one
        // line naming the file and the faulty line.
        const std::vector<std::string> said = seam::Said();
        EXPECT_LE(said.size(), said_before + 1);
        // The search covers everything said so far, not just the newest message, because a fault
        // already reported is not repeated.
        const std::string named = prefix.machine_hive() + " cannot be read";
        const std::string at = "(line " + std::to_string(d.line) + ": ";
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& line) {
            return line.find(named) != std::string::npos &&
                   (d.line == 0 || line.find(at) != std::string::npos);
        }));
        said_before = said.size();
    }
}

// Size alone decides here. The start of the file is an ordinary hive, and the rest is comments.
TEST_F(RegistryTest, OversizedHiveIsNeitherLoadedNorWritten) {
    std::string text = kHead + "[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\n"
                               "\"Sound\"=dword:00000000\n";
    // A comment line of exactly 1024 bytes: the semicolon, 1022 letters and the newline.
    const std::string filler = ";" + std::string(1022, 'x') + "\n";
    // Stops at the first size above the limit, which is passed by at most one filler line.
    while (text.size() <= posix::hive::kMaxHiveBytes) {
        text += filler;
    }
    posix::hive::Tree tree;
    // Parses the first MiB. The cut may fall inside a filler line, which then is just a shorter
    // comment.
    ASSERT_TRUE(posix::hive::parse(std::string_view(text).substr(0, 1 << 20), tree))
        << "the content itself is fine; only its size is refused";
    seam::WriteFile(prefix.machine_hive(), text);

    HKEY k = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_READ, &k));
    EXPECT_NE(ERROR_SUCCESS, SetDword(HKEY_LOCAL_MACHINE, "Sound", 1));
    // Compared as a bool, so that a failure does not print both huge texts.
    EXPECT_TRUE(Hive() == text) << "the oversized hive changed";
}

TEST(HiveParseTest, RefusesAFileNamingMoreKeysThanMemoryAllows) {
    // Each line opens 512 new keys from 1 KiB of text: 720 lines would take over 128 MiB.
    std::string text = kHead;
    // Every line starts with its own number, so no two lines share a key below the root: 720 lines
    // of 512 keys make 368,640.
    for (int i = 0; i < 720; ++i) {
        text += "[HKEY_LOCAL_MACHINE\\" + std::to_string(i);
        for (int d = 0; d < 511; ++d) {
            text += "\\a";
        }
        text += "]\n";
    }
    // The text stays below the file size limit, so that limit cannot be the reason for the
    // refusal.
    ASSERT_LT(text.size(), posix::hive::kMaxHiveBytes);
    posix::hive::Tree tree;
    std::string error;
    EXPECT_FALSE(posix::hive::parse(text, tree, &error));
    EXPECT_NE(std::string::npos, error.find("too many keys")) << error;
    // The same shape, smaller, is an ordinary hive.
    EXPECT_TRUE(
        posix::hive::parse(text.substr(0, text.rfind('\n', text.size() / 8) + 1), tree, &error))
        << error;
}

// The same fixture with a fault as its parameter, so the test runs once for each fault with a
// fresh prefix.
class FailedSaveTest : public RegistryTest, public ::testing::WithParamInterface<seam::Fault> {};

TEST_P(FailedSaveTest, LeavesTheOldHiveWholeAndNoTemporaryFile) {
    // The first save has to succeed, so that there is an old hive to keep and a lock file to find
    // in the listing.
    HKEY k = Create(kAppKey);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 0));
    const std::string old = Hive();

    // Given no count, the fault is used up by the next save: the later one succeeds without a
    // ClearFailures.
    seam::FailCall(GetParam());
    EXPECT_NE(ERROR_SUCCESS, SetDword(k, "Sound", 1));
    // A save that wrote straight into the hive could leave it cut short when the write fails.
    EXPECT_EQ(old, Hive());
    EXPECT_EQ((std::vector<std::string>{"system.reg", "system.reg.lock"}),
              seam::ListDir(prefix.dir()));

    EXPECT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 1)) << "the next save works again";
    EXPECT_NE(std::string::npos, Hive().find("\"Sound\"=dword:00000001"));
    RegCloseKey(k);
}

// Covers a failure while writing and one while renaming. The lambda puts the fault's name into the
// test's name in place of an index.
INSTANTIATE_TEST_SUITE_P(Faults, FailedSaveTest,
                         ::testing::Values(seam::Fault::RegWrite, seam::Fault::RegRename),
                         [](const auto& info) { return posix::fault_point_name(info.param); });

TEST_F(RegistryTest, WriteRightsAreDeniedWhereTheHiveCannotBeWritten) {
    HKEY k = Create(kAppKey);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 0));
    RegCloseKey(k);
    const std::string old = Hive();

    // With -1 the fault stays in force until ClearFailures, as the many calls below need.
    seam::FailCall(seam::Fault::RegAccessDenied, -1);
    // Any right to change something is refused at the open, not at the later write, while the read
    // rights still succeed.
    const struct {
        REGSAM sam;
        LONG want;
    } opens[] = {
        {KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
        {KEY_WRITE, ERROR_ACCESS_DENIED},
        {KEY_READ, ERROR_SUCCESS},
        {KEY_QUERY_VALUE, ERROR_SUCCESS},
    };
    for (const auto& o : opens) {
        // Both start null, so after a refused call the loop below has nothing to close.
        HKEY opened = nullptr, created = nullptr;
        EXPECT_EQ(o.want, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, o.sam, &opened))
            << "sam 0x" << std::hex << o.sam;
        // Creating a key that exists writes nothing, so it is judged by the rights asked for, just
        // like an open.
        EXPECT_EQ(o.want, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, nullptr, 0, o.sam,
                                          nullptr, &created, nullptr))
            << "create of an existing key, sam 0x" << std::hex << o.sam;
        for (HKEY h : {opened, created}) {
            if (h) {
                RegCloseKey(h);
            }
        }
    }
    HKEY h = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr,
                                                   0, KEY_READ, nullptr, &h, nullptr))
        << "creating a key is a write, whatever rights are asked for";
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(HKEY_LOCAL_MACHINE, "Sound", 1));
    // Must come before the checks on handle rights: with the fault gone, a refusal there can come
    // only from the handle itself.
    seam::ClearFailures();
    EXPECT_EQ(old, Hive());

    // The rights a handle was opened with bound what it may do.
    HKEY reader = nullptr, setter = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_READ, &reader));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_SET_VALUE, &setter));
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(reader, "Sound", 1));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(reader, "Sound"));
    // Asking for read rights on the new key does not help, as it is the parent's handle that lacks
    // the right to create.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExA(reader, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &h, nullptr));
    DWORD type = 0;
    std::vector<BYTE> data;
    // The right to set a value does not include reading it back.
    EXPECT_EQ(ERROR_ACCESS_DENIED, Get(setter, "Sound", type, data));
    EXPECT_EQ(ERROR_SUCCESS, Get(reader, "Sound", type, data));
    RegCloseKey(setter);
    RegCloseKey(reader);
    EXPECT_EQ(old, Hive());
}

using test_support::InChild;

TEST_F(RegistryTest, AUserWhoCannotWriteTheDirectoryMayOnlyRead) {
    HKEY k = Create(kAppKey);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 0));
    RegCloseKey(k);
    const std::string old = Hive();
    const bool root = geteuid() == 0;
    // As root the directory stays writable by its owner, so the check runs as another user.
    chmod(prefix.dir().c_str(), root ? 0755 : 0555);
    // Runs in a child because a process that gives up root by setuid cannot take it back. The
    // child answers with exit codes, since a gtest failure recorded there would be lost with its
    // memory.
    int status = InChild([&] {
        if (root && setuid(65534) != 0) {
            return 90;
        }
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_ALL_ACCESS, &h) !=
            ERROR_ACCESS_DENIED) {
            return 1;
        }
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return 2;
        }
        // `v` starts at 7 while the stored value is 0, so a query that succeeds without filling it
        // is noticed.
        DWORD v = 7, size = 4, type = 0;
        if (RegQueryValueExA(h, "Sound", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) !=
                ERROR_SUCCESS ||
            v != 0) {
            return 3;
        }
        RegCloseKey(h);
        // The root handle was not opened with chosen rights, so the refusal has to come from the
        // save.
        return SetDword(HKEY_LOCAL_MACHINE, "Sound", 1) == ERROR_ACCESS_DENIED ? 0 : 4;
    });
    // Restored before the checks, so the directory can be written again whatever they find.
    chmod(prefix.dir().c_str(), 0700);
    EXPECT_EQ(0, status) << "1: write open allowed, 2: read open refused, 3: read failed, "
                            "4: write allowed, 90: could not change user";
    EXPECT_EQ(old, Hive());
}

// A save that wrote back what its own process had loaded earlier would drop the values the other
// process added meanwhile. Each save has to take in the current file first.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceKeepEachOthersValues) {
    // Made before the fork, so both writers merely open it and compete over values alone.
    RegCloseKey(Create(kAppKey));
    const int kEach = 25;
    auto writer = [&](char tag) {
        // The returned lambda copies `tag`, which is a parameter and is gone once `writer`
        // returns.
        return [=] {
            HKEY h = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_ALL_ACCESS, &h) !=
                ERROR_SUCCESS) {
                return 1;
            }
            for (int i = 0; i < kEach; ++i) {
                std::string name = std::string(1, tag) + std::to_string(i);
                // The tag's character code keeps the two ranges apart: A0 to A24 hold 6500 to
                // 6524, and B0 to B24 hold 6600 to 6624. A value stored under the wrong name would
                // show.
                DWORD v = static_cast<DWORD>(tag * 100 + i);
                if (RegSetValueExA(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                                   4) != ERROR_SUCCESS) {
                    return 2;
                }
            }
            RegCloseKey(h);
            return 0;
        };
    };
    pid_t pids[2];
    const char tags[2] = {'A', 'B'};
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        if (pids[p] == 0) {
            // _exit ends the child at once. A plain return would carry it on through the rest of
            // the test and the fixture's destructor, in competition with the parent.
            _exit(writer(tags[p])());
        }
    }
    // Both writers must have finished before the hive is read, or a value still to come would
    // count as lost.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed";
    }
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppKey, 0, KEY_READ, &h));
    for (char tag : tags) {
        for (int i = 0; i < kEach; ++i) {
            std::string name = std::string(1, tag) + std::to_string(i);
            DWORD type = 0;
            std::vector<BYTE> data;
            ASSERT_EQ(ERROR_SUCCESS, Get(h, name.c_str(), type, data)) << name << " was lost";
            DWORD v = 0;
            std::memcpy(&v, data.data(), 4);
            EXPECT_EQ(static_cast<DWORD>(tag * 100 + i), v);
        }
    }
    RegCloseKey(h);
}

// Another process holding the hive's lock makes a save wait a moment and then give up, the
// file as it was; once the lock is free again, a save goes through.
TEST_F(RegistryTest, ASaveGivesUpSoonWhileAnotherProcessHoldsTheLock) {
    // This save also leaves the lock file behind, which the child opens without creating it.
    HKEY k = Create(kAppKey);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 0));
    const std::string old = Hive();
    // `ready` tells the parent that the lock is held, and `release` tells the child to let go.
    int ready[2], release[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(release));
    const pid_t holder = fork();
    if (holder == 0) {
        int fd = open((prefix.machine_hive() + ".lock").c_str(), O_RDWR);
        // The byte is sent after flock succeeds, so the parent cannot start its save before the
        // lock is taken.
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "r", 1) != 1) {
            _exit(1);
        }
        // Held until told, or for ten seconds: far longer than a save may wait.
        pollfd p{release[0], POLLIN, 0};
        poll(&p, 1, 10000);
        // Exiting closes the descriptor, and that releases the lock.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child reports, which puts the save below inside the time the lock is held.
    ASSERT_EQ(1, read(ready[0], &c, 1)) << "the lock was not taken";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERROR_LOCK_VIOLATION, SetDword(k, "Sound", 1));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Five seconds is half of the child's ten, so a save that simply waited for the holder to
    // leave would fail here.
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the save waited for the lock's holder";
    EXPECT_EQ(old, Hive());

    EXPECT_EQ(1, write(release[1], "x", 1));
    int status = 0;
    // Writing to the pipe only wakes the child. Waiting for its exit makes sure the lock is free
    // before the next save.
    waitpid(holder, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        close(fd);
    }
    EXPECT_EQ(ERROR_SUCCESS, SetDword(k, "Sound", 1));
    EXPECT_NE(old, Hive());
    RegCloseKey(k);
}

// Sets an environment variable for a scope, or unsets it for a null value.
class EnvVar {
  public:
    // The old value is copied before the variable is changed, as setenv or unsetenv may invalidate
    // the pointer from getenv.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts the old state back, which includes unsetting a variable that was not set before.
    ~EnvVar() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

  private:
    // Kept as a pointer, so the name must outlive the object; the callers pass literals.
    const char* name_;
    // Tells a variable that was unset from one set to an empty string; `old_` is empty in both
    // cases.
    bool had_ = false;
    std::string old_;
};

TEST_F(RegistryTest, HivesLiveInTheDataDirectoryUnlessThePrefixMovesThem) {
    // Both directories lie under the test's own prefix, so nothing is written to the real home
    // directory.
    const std::string xdg = prefix.dir() + "/xdg";
    const std::string home = prefix.dir() + "/home";
    struct {
        const char* xdg_data_home;
        std::string want_dir;
    } cases[] = {
        {xdg.c_str(), xdg + "/bonkaboo"},
        {"relative/data", home + "/.local/share/bonkaboo"}, // relative: ignored
        {nullptr, home + "/.local/share/bonkaboo"},
    };
    // The prefix variable must be unset here, or it would go on deciding where the hives are.
    EnvVar no_prefix("BONKABOO_PREFIX", nullptr);
    EnvVar home_var("HOME", home.c_str());
    // The variable changes between rounds in one process, so the location must be worked out anew
    // and not remembered from the first use. The first write also has to make the missing
    // directories.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want_dir);
        EnvVar data("XDG_DATA_HOME", c.xdg_data_home);
        ASSERT_EQ(ERROR_SUCCESS, SetDword(HKEY_LOCAL_MACHINE, "Machine", 1));
        ASSERT_EQ(ERROR_SUCCESS, SetDword(HKEY_CURRENT_USER, "User", 2));
        std::string machine = seam::ReadFile(c.want_dir + "/system.reg");
        std::string user = seam::ReadFile(c.want_dir + "/user.reg");
        // Each root has its own file: the machine's value must not turn up in the user's hive, nor
        // the other way round.
        EXPECT_NE(std::string::npos, machine.find("[HKEY_LOCAL_MACHINE]\n\"Machine\"=dword:"));
        EXPECT_EQ(std::string::npos, machine.find("User"));
        EXPECT_NE(std::string::npos, user.find("[HKEY_CURRENT_USER]\n\"User\"=dword:"));
        EXPECT_EQ(std::string::npos, user.find("Machine"));
        // The second and third cases expect the same directory. Without this, files left by the
        // second could satisfy the third.
        seam::RemoveTree(c.want_dir);
    }
    // While the variable was unset, nothing may have gone to the hive under the prefix.
    EXPECT_FALSE(seam::FileExists(prefix.machine_hive()));
}

} // namespace
