// Named injected failures and the call journal; inert unless the test seam arms them.
#include "common/diag.h"
#include "common/diag_state.h"

namespace posix {

DiagState& diag_state() {
    static DiagState* s = new DiagState;
    return *s;
}

bool fault_hit(const char* point) {
    DiagState& s = diag_state();
    if (s.armed_total == 0) {
        return false;
    }
    auto it = s.faults.find(point);
    if (it == s.faults.end()) {
        return false;
    }
    Fault& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    if (f.count > 0) {
        --f.count;
        --s.armed_total;
        if (f.count == 0) {
            s.faults.erase(it);
        }
        return true;
    }
    if (f.count < 0) { // armed until cleared
        return true;
    }
    return false;
}

bool journal_enabled() {
    return diag_state().journal_on;
}

void journal_record(const char* call, std::initializer_list<long long> args,
                    const std::string& text) {
    DiagState& s = diag_state();
    if (!s.journal_on) {
        return;
    }
    s.journal.push_back(JournalEntry{call, std::vector<long long>(args), text});
}

} // namespace posix
