// Whole-file reads and atomic writes for the desktop part's state file and the desktop's files.
#include "drivers/desktop/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace posix::desktop {

bool read_file(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

OwnFile read_own_file(const std::string& path, size_t max_bytes, std::string* text,
                      std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return OwnFile::Missing;
        }
        *why = errno == ELOOP ? "it is a symbolic link" : "it cannot be opened";
        return OwnFile::Refused;
    }
    struct stat st {};
    OwnFile result = OwnFile::Refused;
    if (fstat(fd, &st) != 0) {
        *why = "it cannot be examined";
    } else if (!S_ISREG(st.st_mode)) {
        *why = "it is not a regular file";
    } else if (st.st_uid != geteuid()) {
        *why = "it belongs to another user";
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = "other users may write it";
    } else if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        *why = "it is too large";
    } else {
        std::string data(max_bytes + 1, '\0');
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = read(fd, &data[got], data.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (got > max_bytes) {
            *why = "it is too large"; // grew while it was read
        } else {
            data.resize(got);
            *text = std::move(data);
            result = OwnFile::Read;
        }
    }
    close(fd);
    return result;
}

std::string set_aside(const std::string& path) {
    for (int i = 1; i <= 100; ++i) {
        const std::string name = path + ".damaged" + (i == 1 ? "" : "." + std::to_string(i));
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            return name;
        }
        if (errno != EEXIST) {
            return std::string();
        }
    }
    return std::string();
}

std::string home_directory() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return home;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

bool make_dirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            std::string part = dir.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    mode_t mode = 0600;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else if (!make_dirs(dir)) {
        return false;
    }
    const std::string tmp = path + ".bonkaboo-tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    fchmod(fd, mode); // open's mode is narrowed by the umask
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

} // namespace posix::desktop
