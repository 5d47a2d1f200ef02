// What several C++ test suites read back from the machine: a whole file, and a process's
// children (the watchdog is the program's child).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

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

} // namespace test_support
