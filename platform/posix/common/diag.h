// What the layer tells: the user's one line per problem on standard error, and for tests the
// named injected failures and the journal of calls.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/fault.h"

namespace posix {

// Tells the user what went wrong: one line on standard error, "<program>: <message>", the
// first time each distinct message is said in a run. Never give it what a key was.
void say(const std::string& message);

// True when the test seam armed a failure at this point; consumes one arming.
// Costs one load when nothing is armed, as in the shipped program.
bool fault_hit(FaultPoint point);

// Records a call with its arguments when the seam has the journal switched on; the text is
// copied only then, so the shipped program pays nothing for it.
bool journal_enabled();
void journal_record(const char* call, std::initializer_list<long long> args,
                    std::string_view text = {});

} // namespace posix
