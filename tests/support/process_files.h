// What several C++ test suites read back from the machine: a whole file, a process's children
// (the watchdog is the program's child), and whether a process has ended.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/eventually.h"

namespace test_support {

// A file's bytes; "" when it cannot be read.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The processes whose parent is `parent`.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string stat = ReadAll(std::string("/proc/") + entry->d_name + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == parent) {
            found.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
        }
    }
    if (proc) {
        closedir(proc);
    }
    return found;
}

// Waits up to `timeout` for a process that is not our child to end: gone, or a zombie that its
// parent has yet to reap.
inline bool Gone(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return Eventually(
        [pid] {
            const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
            const size_t paren = stat.rfind(')');
            return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
        },
        timeout);
}

} // namespace test_support
