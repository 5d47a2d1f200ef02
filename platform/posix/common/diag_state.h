// State behind the diagnostics, shared by the layer and its test seam.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace posix {

struct Fault {
    int skip = 0;  // calls that still succeed before the failures start
    int count = 1; // failures to give; negative means until cleared
};

struct JournalEntry {
    std::string call;
    std::vector<long long> args;
    std::string text;
};

struct DiagState {
    std::map<std::string, Fault> faults;
    int armed_total = 0; // fast path: no lookup while nothing is armed
    bool journal_on = false;
    std::vector<JournalEntry> journal;
};

DiagState& diag_state();

} // namespace posix
