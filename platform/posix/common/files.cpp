// The layer's file operations, shared by the hive, the desktop state file and the desktop's
// own files.
#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/diag.h"

namespace posix::files {
namespace {

bool is_dir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void set_error(int* error, int value) {
    if (error) {
        *error = value;
    }
}

} // namespace

Fd::~Fd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool Fd::close_now() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
}

std::string home() {
    const char* h = std::getenv("HOME");
    if (h && h[0] == '/') {
        return h;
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

std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool make_dirs(const std::string& dir, mode_t mode) {
    if (is_dir(dir)) {
        return true;
    }
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') {
            continue;
        }
        const std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), mode) == 0) {
            continue;
        }
        if (errno != EEXIST) {
            return false;
        }
        if (!is_dir(part)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

Read read_file(const std::string& path, const ReadRules& rules, std::string* bytes, int* error) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the program.
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (rules.own_only ? O_NOFOLLOW : 0);
    Fd fd(open(path.c_str(), flags));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return Read::Missing;
        }
        if (errno == ELOOP && rules.own_only) {
            return Read::Link;
        }
        set_error(error, errno);
        return Read::CannotOpen;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        set_error(error, errno);
        return Read::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        return Read::NotRegular;
    }
    if (rules.own_only && st.st_uid != geteuid()) {
        return Read::NotOwn;
    }
    if (rules.own_only && (st.st_mode & (S_IWGRP | S_IWOTH))) {
        return Read::OthersMayWrite;
    }
    if (static_cast<unsigned long long>(st.st_size) > rules.max_bytes) {
        return Read::TooLarge;
    }
    // Read at most one byte past the bound, in case the file grows while it is read.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > rules.max_bytes) {
                return Read::TooLarge;
            }
            text.resize(std::min(text.size() * 2, rules.max_bytes + 1));
        }
        const ssize_t n = read(fd.get(), &text[got], text.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            set_error(error, errno);
            return Read::Failed;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    *bytes = std::move(text);
    return Read::Ok;
}

const char* why(Read result) {
    switch (result) {
    case Read::Ok:
        return "it was read";
    case Read::Missing:
        return "it does not exist";
    case Read::CannotOpen:
        return "it cannot be opened";
    case Read::Link:
        return "it is a symbolic link";
    case Read::NotRegular:
        return "it is not a regular file";
    case Read::NotOwn:
        return "it belongs to another user";
    case Read::OthersMayWrite:
        return "other users may write it";
    case Read::TooLarge:
        return "it is too large";
    case Read::Failed:
        return "it cannot be read";
    }
    return "it cannot be read";
}

bool write_all(int fd, const std::string& bytes, std::optional<FaultPoint> fault) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (fault && fault_hit(*fault)) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Write write_atomic(const std::string& path, const std::string& bytes, mode_t new_mode,
                   const WriteFaults& faults, int* error) {
    const std::string dir = parent_of(path);
    std::string tmp = dir + "/." + path.substr(path.find_last_of('/') + 1) + ".XXXXXX";
    Fd fd(mkostemp(&tmp[0], O_CLOEXEC));
    if (fd.get() < 0) {
        set_error(error, errno);
        return Write::NoTemporary;
    }
    struct stat st {};
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : new_mode;
    bool ok = fchmod(fd.get(), mode) == 0 && write_all(fd.get(), bytes, faults.write) &&
              fsync(fd.get()) == 0;
    ok = fd.close_now() && ok;
    if (ok && faults.rename && fault_hit(*faults.rename)) {
        errno = EIO;
        ok = false;
    }
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        set_error(error, errno);
        unlink(tmp.c_str());
        return Write::Failed;
    }
    Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) {
        fsync(d.get()); // the rename is done; a failed flush here cannot be undone
    }
    return Write::Done;
}

bool write_private(const std::string& path, const std::string& bytes) {
    return make_dirs(parent_of(path), 0700) && write_atomic(path, bytes, 0600) == Write::Done;
}

std::string follow_links(const std::string& start) {
    std::string path = start;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), &to[0], to.size());
        if (n <= 0 || static_cast<size_t>(n) >= to.size()) {
            break;
        }
        to.resize(static_cast<size_t>(n));
        path = to[0] == '/' ? to : parent_of(path) + "/" + to;
    }
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return path;
    }
    char buf[PATH_MAX];
    if (!realpath(parent_of(path).c_str(), buf)) {
        return path;
    }
    const std::string dir = buf;
    return (dir == "/" ? "" : dir) + path.substr(slash);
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

} // namespace posix::files
