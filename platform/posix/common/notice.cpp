// One-line notices on standard error, each at most once.
#include "common/notice.h"

#include <cstdio>
#include <set>
#include <string>

namespace posix {

bool notice_once(const char* key, const char* text) {
    static std::set<std::string>* said = new std::set<std::string>;
    if (!said->insert(key).second) {
        return false;
    }
    std::fprintf(stderr, "bonkaboo: %s\n", text);
    std::fflush(stderr);
    return true;
}

} // namespace posix
