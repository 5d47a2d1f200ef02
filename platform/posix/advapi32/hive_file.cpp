// The hive files: location, bounded reads, and saves that are atomic and serialised by a lock.
#include "advapi32/hive_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/diag.h"

namespace posix::reg {
namespace {

// How long a save waits for another process's hold on the hive's lock.
constexpr std::chrono::milliseconds kLockWait{1500};

const char* file_name(HiveId id) {
    return id == HiveId::Machine ? "system.reg" : "user.reg";
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    if (h && *h) {
        return h;
    }
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return std::string();
}

std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a path ends up once its symbolic links are followed (the end may not exist yet).
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            break;
        }
        std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlink(path.c_str(), &to[0], to.size());
        if (n <= 0 || static_cast<size_t>(n) >= to.size()) {
            break;
        }
        to.resize(static_cast<size_t>(n));
        path = to[0] == '/' ? to : parent_of(path) + "/" + to;
    }
    return path;
}

// A hive file that exists may be replaced only if it is writable and has some write bit:
// 0444 means read-only here, as the read-only attribute does on Windows, even for root.
bool file_writable(const std::string& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        return errno == ENOENT;
    }
    return (st.st_mode & 0222) != 0 && access(file.c_str(), W_OK) == 0;
}

LONG make_dirs(const std::string& dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    }
    std::string parent = parent_of(dir);
    if (parent != dir) {
        LONG rc = make_dirs(parent);
        if (rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    if (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST) {
        return ERROR_SUCCESS;
    }
    return (errno == EACCES || errno == EPERM || errno == EROFS) ? ERROR_ACCESS_DENIED
                                                                 : ERROR_PATH_NOT_FOUND;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        if (fault_hit(FaultPoint::RegWrite)) {
            errno = ENOSPC;
            return false;
        }
        ssize_t n = write(fd, text.data() + done, text.size() - done);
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

// Temporary file beside the hive, flushed, then renamed over it, then the directory flushed:
// whatever happens, the hive is the old file or the new one, never a torn mix.
LONG write_atomic(const std::string& dir, const std::string& file, const std::string& text) {
    std::string tmp = dir + "/." + file.substr(file.find_last_of('/') + 1) + ".XXXXXX";
    int raw = mkostemp(&tmp[0], O_CLOEXEC);
    if (raw < 0) {
        return errno == EACCES || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
    }
    bool ok;
    {
        Fd fd(raw);
        struct stat st;
        mode_t mode = stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        ok = fchmod(fd.get(), mode) == 0 && write_all(fd.get(), text) && fsync(fd.get()) == 0;
    }
    if (ok && !fault_hit(FaultPoint::RegRename)) {
        ok = rename(tmp.c_str(), file.c_str()) == 0;
    } else {
        ok = false;
    }
    if (!ok) {
        unlink(tmp.c_str());
        return ERROR_WRITE_FAULT;
    }
    Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) {
        fsync(d.get()); // the rename is done; a failed flush here cannot be undone
    }
    return ERROR_SUCCESS;
}

} // namespace

const char* root_name(HiveId id) {
    return id == HiveId::Machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

bool hive_location(HiveId id, std::string& dir, std::string& file) {
    const char* prefix = std::getenv("BONKABOO_PREFIX");
    const char* data = std::getenv("XDG_DATA_HOME");
    if (prefix && *prefix) {
        dir = prefix;
    } else if (data && data[0] == '/') { // relative values are to be ignored
        dir = std::string(data) + "/bonkaboo";
    } else {
        std::string home = home_dir();
        if (home.empty()) {
            return false;
        }
        dir = home + "/.local/share/bonkaboo";
    }
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    file = dir + "/" + file_name(id);
    return true;
}

LoadStatus load_hive(const std::string& file, hive::Tree& tree, LoadedText* loaded,
                     std::string* why) {
    // Non-blocking so that a FIFO put in the hive's place cannot hang the program.
    Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return LoadStatus::Missing;
        }
        return errno == EACCES ? LoadStatus::Unreadable : LoadStatus::IoError;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        return LoadStatus::IoError;
    }
    if (!S_ISREG(st.st_mode)) {
        return LoadStatus::Damaged;
    }
    if (static_cast<unsigned long long>(st.st_size) > hive::kMaxHiveBytes) {
        return LoadStatus::TooLarge;
    }
    // Read at most one byte past the limit, in case the file grows while it is read.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    while (true) {
        if (got == text.size()) {
            if (text.size() > hive::kMaxHiveBytes) {
                return LoadStatus::TooLarge;
            }
            text.resize(std::min(text.size() * 2, hive::kMaxHiveBytes + 1));
        }
        ssize_t n = read(fd.get(), &text[got], text.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LoadStatus::IoError;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    LoadedText own;
    LoadedText& out = loaded ? *loaded : own;
    if (!hive::decode(text, out.text, out.encoding)) {
        return LoadStatus::Damaged;
    }
    return hive::parse(out.text, tree, why, loaded ? &loaded->map : nullptr) ? LoadStatus::Ok
                                                                             : LoadStatus::Damaged;
}

bool may_write(HiveId id) {
    if (fault_hit(FaultPoint::RegAccessDenied)) {
        return false;
    }
    std::string dir, file;
    if (!hive_location(id, dir, file)) {
        return false;
    }
    const std::string target = follow_links(file);
    if (!file_writable(target)) {
        return false;
    }
    std::string p = parent_of(target);
    while (access(p.c_str(), F_OK) != 0) {
        std::string up = parent_of(p);
        if (up == p) {
            return false;
        }
        p = up;
    }
    return access(p.c_str(), W_OK | X_OK) == 0;
}

LONG update_hive(HiveId id, const std::function<LONG(hive::Tree&, bool& changed)>& change) {
    std::string dir, file;
    if (!hive_location(id, dir, file)) {
        return ERROR_PATH_NOT_FOUND;
    }
    LONG rc = make_dirs(dir);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // Each writer re-reads, changes and writes while holding this lock, so that two
    // processes never lose each other's values.
    Fd lock(open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) {
        return errno == EACCES || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_LOCK_VIOLATION;
    }
    // Another process holding the lock for long must not keep a caller waiting with it:
    // after a bounded wait the save is given up.
    const auto give_up = std::chrono::steady_clock::now() + kLockWait;
    while (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return ERROR_LOCK_VIOLATION;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            return ERROR_LOCK_VIOLATION;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A link is followed: its target is replaced, in the target's own directory.
    const std::string target = follow_links(file);
    hive::Tree before;
    LoadedText was;
    const LoadStatus status = load_hive(target, before, &was);
    switch (status) {
    case LoadStatus::Ok:
        if (!file_writable(target)) {
            return ERROR_ACCESS_DENIED;
        }
        break;
    case LoadStatus::Missing:
        before = hive::Tree();
        was = LoadedText();
        break;
    case LoadStatus::Damaged:
        return ERROR_REGISTRY_CORRUPT; // never overwrite what could not be read
    case LoadStatus::TooLarge:
        return ERROR_NOT_ENOUGH_QUOTA;
    case LoadStatus::Unreadable:
        return ERROR_ACCESS_DENIED;
    case LoadStatus::IoError:
        return ERROR_REGISTRY_IO_FAILED;
    }
    hive::Tree tree;
    if (status == LoadStatus::Ok && !hive::parse(was.text, tree)) {
        return ERROR_REGISTRY_CORRUPT;
    }
    bool changed = false;
    rc = change(tree, changed);
    if (rc != ERROR_SUCCESS || !changed) {
        return rc;
    }
    // An existing file keeps every byte but those of what changed; the module's own form is
    // for a new file, or should a file's own form not carry the change.
    std::string text, bytes;
    if (status != LoadStatus::Ok || !hive::edit(was.text, was.map, before, tree, text)) {
        if (!hive::serialise(tree, text)) {
            return ERROR_NOT_ENOUGH_QUOTA;
        }
    }
    if (!hive::encode(text, was.encoding, bytes)) {
        return ERROR_CANTWRITE; // no form in the file's encoding
    }
    if (bytes.size() > hive::kMaxHiveBytes) {
        return ERROR_NOT_ENOUGH_QUOTA;
    }
    return write_atomic(parent_of(target), target, bytes);
}

} // namespace posix::reg
