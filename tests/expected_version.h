// The version block's string table as both builds must carry it, for the tests that read it.
#pragma once

struct ExpectedVersionString {
    const char* name;
    const char* value;
};

const ExpectedVersionString kExpectedVersionStrings[] = {
    {"CompanyName", ""},
    {"FileDescription", "Bonkaboo MFC Application"},
    {"FileVersion", "1, 0, 0, 1"},
    {"InternalName", "Bonkaboo"},
    {"LegalTrademarks", ""},
    {"OriginalFilename", "Bonkaboo.EXE"},
    {"ProductName", "Bonkaboo Application"},
    {"ProductVersion", "1, 0, 0, 1"},
};
