// What the layer tells the user, and the test seam's injected failures and call journal.
#include "common/diag.h"

#include <cerrno>
#include <cstdio>

#include "common/diag_state.h"

namespace posix {

DiagState& diag_state() {
    // Made on first use and never deleted, so it can still be used while other static objects are
    // being destroyed.
    static DiagState* s = new DiagState;
    return *s;
}

const char* fault_point_name(FaultPoint point) {
    // Built from the same list as the enumerators, so each name's index is its enumerator's value.
    // Count lies past the end and gives "?".
    static const char* const names[] = {
#define POSIX_FAULT_NAME(name, what) #name,
        POSIX_FAULT_POINTS(POSIX_FAULT_NAME)
#undef POSIX_FAULT_NAME
    };
    const auto i = static_cast<size_t>(point);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

bool fault_hit(FaultPoint point) {
    DiagState& s = diag_state();
    if (s.armed_total == 0) {
        return false;
    }
    Fault& f = s.faults[static_cast<size_t>(point)];
    if (f.count == 0) {
        return false;
    }
    // With skip 2 and count 1, two calls pass, the third fails and the point is disarmed.
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    // A negative count is never decremented, so that point keeps failing and stays in armed_total.
    if (f.count > 0 && --f.count == 0) {
        --s.armed_total;
    }
    return true;
}

void say(const std::string& message) {
    DiagState& s = diag_state();
    // The insert both tests and remembers: second is false for a message already said.
    if (!s.said.insert(message).second) {
        return;
    }
    s.said_log.push_back(message);
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
    std::fflush(stderr);
}

bool journal_enabled() {
    return diag_state().journal_on;
}

void journal_record(const char* call, std::initializer_list<long long> args,
                    std::string_view text) {
    DiagState& s = diag_state();
    if (!s.journal_on) {
        return;
    }
    s.journal.push_back(JournalEntry{call, std::vector<long long>(args), std::string(text)});
}

} // namespace posix
