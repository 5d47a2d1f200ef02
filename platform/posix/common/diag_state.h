// State behind the diagnostics, shared by the layer and its test seam.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "common/fault.h"

namespace posix {

struct Fault {
    int skip = 0;  // calls that still succeed before the failures start
    int count = 0; // failures to give; negative means until cleared; 0: not armed
};

struct JournalEntry {
    std::string call;
    std::vector<long long> args;
    std::string text;
};

struct DiagState {
    std::array<Fault, static_cast<size_t>(FaultPoint::Count)> faults{};
    int armed_total = 0; // fast path: no lookup while nothing is armed
    bool journal_on = false;
    std::vector<JournalEntry> journal;
    std::set<std::string> said;        // each message goes out once per run
    std::vector<std::string> said_log; // in order, for the test seam
};

DiagState& diag_state();

} // namespace posix
