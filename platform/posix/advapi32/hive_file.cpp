// The hive files: location, bounded reads, and saves that are atomic and serialised by a lock.
#include "advapi32/hive_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/diag.h"
#include "common/files.h"

namespace posix::reg {
namespace {

// How long a save waits for another process's hold on the hive's lock.
constexpr std::chrono::milliseconds kLockWait{1500};

const char* file_name(HiveId id) {
    return id == HiveId::Machine ? "system.reg" : "user.reg";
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
    if (files::make_dirs(dir, 0777)) {
        return ERROR_SUCCESS;
    }
    return (errno == EACCES || errno == EPERM || errno == EROFS) ? ERROR_ACCESS_DENIED
                                                                 : ERROR_PATH_NOT_FOUND;
}

// The temporary file beside the hive is written, flushed and renamed over it: whatever
// happens, the hive is the old file or the new one, never a torn mix. A new hive is 0644.
LONG write_atomic(const std::string& file, const std::string& bytes) {
    int error = 0;
    switch (files::write_atomic(file, bytes, 0644, {FaultPoint::RegWrite, FaultPoint::RegRename},
                                &error)) {
    case files::Write::Done:
        return ERROR_SUCCESS;
    case files::Write::NoTemporary:
        return error == EACCES || error == EROFS ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
    case files::Write::Failed:
        break;
    }
    return ERROR_WRITE_FAULT;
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
        std::string home = files::home();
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
    std::string text;
    int error = 0;
    switch (files::read_file(file, {hive::kMaxHiveBytes}, &text, &error)) {
    case files::Read::Ok:
        break;
    case files::Read::Missing:
        return LoadStatus::Missing;
    case files::Read::CannotOpen:
        if (error == ENOTDIR) {
            return LoadStatus::Missing;
        }
        return error == EACCES ? LoadStatus::Unreadable : LoadStatus::IoError;
    case files::Read::NotRegular:
        return LoadStatus::Damaged;
    case files::Read::TooLarge:
        return LoadStatus::TooLarge;
    default:
        return LoadStatus::IoError;
    }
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
    const std::string target = files::follow_links(file);
    if (!file_writable(target)) {
        return false;
    }
    std::string p = files::parent_of(target);
    while (access(p.c_str(), F_OK) != 0) {
        std::string up = files::parent_of(p);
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
    files::Fd lock(open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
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
    const std::string target = files::follow_links(file);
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
    return write_atomic(target, bytes);
}

} // namespace posix::reg
