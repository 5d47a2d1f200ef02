// The registry calls the sound setting relies on, and their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

namespace {

// A key of its own for each run, so a reused registry never hides a fault.
std::string FreshKey(const char* leaf) {
    static unsigned serial = 0;
    return std::string("Software\\BonkabooConformance\\") + leaf + "-" +
           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount()) + "-" +
           std::to_string(++serial);
}

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = FreshKey("Case");
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, NULL, &key, &disposition));
        EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    }
    void TearDown() override {
        if (key) {
            RegCloseKey(key);
        }
    }
    void Set(const char* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size));
    }
    std::string path;
    HKEY key = NULL;
};

TEST_F(RegistryTest, MissingKeyIsFileNotFound) {
    HKEY k = NULL;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\Nope").c_str(), 0, KEY_READ, &k));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\Nope").c_str(), 0, KEY_ALL_ACCESS, &k));
    DWORD type = 0, data = 0, size = sizeof data;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "Missing", NULL, &type, reinterpret_cast<BYTE*>(&data), &size));
}

TEST_F(RegistryTest, CreateMakesMissingParentsAndReportsTheDisposition) {
    std::string deep = path + "\\A\\B\\C";
    HKEY k = NULL;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, deep.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &k, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    RegCloseKey(k);
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, deep.c_str(), 0, NULL, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, NULL, &k, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    RegCloseKey(k);
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\A\\B").c_str(), 0, KEY_READ, &k));
    RegCloseKey(k);
}

TEST_F(RegistryTest, DwordRoundTrip) {
    DWORD seven = 7;
    Set("Sound", REG_DWORD, &seven, 4);
    DWORD type = 0, data = 0, size = 4;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "Sound", NULL, &type, reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(7u, data);
}

TEST_F(RegistryTest, LargerValueThanTheBufferIsMoreData) {
    const char text[] = "a long string, longer than four bytes";
    Set("Sound", REG_SZ, text, sizeof text);
    DWORD type = 0, data = 0x55555555, size = 4;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExA(key, "Sound", NULL, &type, reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(sizeof text, size) << "the size needed comes back";
    size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Sound", NULL, &type, NULL, &size));
    EXPECT_EQ(sizeof text, size) << "no buffer: just the size";
}

TEST_F(RegistryTest, ShorterValueFillsOnlyItsOwnBytes) {
    const BYTE two[] = {0x07, 0x00};
    Set("Sound", REG_BINARY, two, sizeof two);
    BYTE buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    DWORD type = 0, size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Sound", NULL, &type, buffer, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(2u, size);
    EXPECT_EQ(0x07, buffer[0]);
    EXPECT_EQ(0x00, buffer[1]);
    EXPECT_EQ(0xAA, buffer[2]) << "bytes past the value are left as they were";
    EXPECT_EQ(0xAA, buffer[3]);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
    DWORD one = 1;
    Set("MixedCase", REG_DWORD, &one, 4);
    std::string upper = path;
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    HKEY k = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, upper.c_str(), 0, KEY_READ, &k));
    DWORD type = 0, data = 0, size = 4;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(k, "mixedcase", NULL, &type, reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(1u, data);
    DWORD two = 2;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "MIXEDCASE", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&two), 4));
    size = 4;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(k, "MixedCase", NULL, &type, reinterpret_cast<BYTE*>(&data), &size));
    EXPECT_EQ(2u, data) << "one value, whatever the case of its name";
    RegCloseKey(k);
}

TEST_F(RegistryTest, WriteThroughAReadOnlyKeyIsDenied) {
    HKEY k = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k));
    DWORD one = 1;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExA(k, "Sound", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
    RegCloseKey(k);
}

} // namespace
