// Reads a program's version block through the Win32 version API and checks each field.
#include <windows.h>

#include "../expected_version.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_check PROGRAM.exe\n");
        return 2;
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &handle);
    std::vector<char> block(size ? size : 1);
    if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, block.data())) {
        std::printf("FAIL no version block in %s\n", argv[1]);
        return 1;
    }
    int failed = 0, passed = 0;
    auto check = [&](bool ok, const std::string& what) {
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        (ok ? passed : failed)++;
    };
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len) && fixed) {
        check(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00000001,
              "file version 1.0.0.1");
        check(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00000001,
              "product version 1.0.0.1");
        check((fixed->dwFileFlags & VS_FF_DEBUG) == 0, "a release build");
        check(fixed->dwFileOS == VOS__WINDOWS32 && fixed->dwFileType == VFT_APP,
              "a Win32 application");
    } else {
        check(false, "fixed part present");
    }
    for (const ExpectedVersionString& f : kExpectedVersionStrings) {
        std::string path = std::string("\\StringFileInfo\\040904B0\\") + f.name;
        char* value = nullptr;
        len = 0;
        bool found =
            VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) != 0;
        std::string got = found && value ? std::string(value) : std::string("<missing>");
        check(found && got == f.value, std::string(f.name) + " = \"" + got + "\"");
    }
    WORD* translation = nullptr;
    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &len) &&
        len >= 4) {
        check(translation[0] == 0x0409 && translation[1] == 0x04B0, "translation 0409, 04B0");
    } else {
        check(false, "translation present");
    }
    std::printf("version: %d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
