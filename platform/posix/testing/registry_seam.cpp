// Test helpers for the registry: private hive directories and whole-file access.
#include "testing/registry_seam.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "common/handles.h"

namespace seam {

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bonkaboo-reg-XXXXXX";
    if (!mkdtemp(&tmpl[0])) {
        throw std::runtime_error("mkdtemp failed");
    }
    return tmpl;
}

void RemoveTree(const std::string& path) {
    nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

TempPrefix::TempPrefix() : dir_(MakeTempDir()) {
    if (const char* old = std::getenv("BONKABOO_PREFIX")) {
        had_old_ = true;
        old_ = old;
    }
    setenv("BONKABOO_PREFIX", dir_.c_str(), 1);
}

TempPrefix::~TempPrefix() {
    if (had_old_) {
        setenv("BONKABOO_PREFIX", old_.c_str(), 1);
    } else {
        unsetenv("BONKABOO_PREFIX");
    }
    RemoveTree(dir_);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

size_t LiveKeys() {
    return posix::handle_count(posix::Kind::Key);
}

} // namespace seam
