// Files as the layer keeps them, each operation written once: the home directory, folders,
// bounded whole-file reads, atomic replacement, and where a link leads.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "common/fault.h"

namespace posix::files {

// A descriptor, closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes it now: false when close reports a failure (a delayed write error).
    bool close_now();

  private:
    int fd_;
};

// The user's home: $HOME when it is an absolute path, else the password database's when that
// is one; "" when there is none. A relative or empty $HOME is not used: it would put the
// user's files wherever the program happened to be started.
std::string home();

// The folder a path is in: "." for a bare name, "/" for a name in the root.
std::string parent_of(const std::string& path);

// Creates a folder and its missing parents, each new one with `mode` (narrowed by the umask).
// False, with errno set, when one cannot be made or a part of the path is not a folder.
bool make_dirs(const std::string& dir, mode_t mode);

// How read_file ended.
enum class Read {
    Ok,
    Missing,        // no such file
    CannotOpen,     // see *error
    Link,           // only for ReadRules::own_only
    NotRegular,     // a FIFO, a device or a folder, refused without blocking on it
    NotOwn,         // only for ReadRules::own_only: another user's file
    OthersMayWrite, // only for ReadRules::own_only
    TooLarge,       // longer than the bound, or grew past it while it was read
    Failed,         // fstat or read failed: see *error
};

struct ReadRules {
    size_t max_bytes = 0;
    // A file the program keeps for itself is trusted only as far as it must be: not a link,
    // owned by this user, writable by nobody else.
    bool own_only = false;
};

// Reads a regular file whole, never more than rules.max_bytes (one byte more tells it grew).
// On CannotOpen and Failed, *error (when given) is the errno of the call that failed.
Read read_file(const std::string& path, const ReadRules& rules, std::string* bytes,
               int* error = nullptr);
// What was wrong, for a message: "it is a symbolic link", "it is too large" ...
const char* why(Read result);

// Writes every byte to fd, through short writes and interrupted calls. When `fault` is given,
// the test seam can make each write fail (with ENOSPC).
bool write_all(int fd, const std::string& bytes, std::optional<FaultPoint> fault = std::nullopt);

// The points where the test seam can make an atomic write fail.
struct WriteFaults {
    std::optional<FaultPoint> write;  // a write of the temporary file
    std::optional<FaultPoint> rename; // the temporary file is written but cannot replace path
};

enum class Write { Done, NoTemporary, Failed };

// Replaces path atomically: a temporary file beside it, written, flushed, renamed over it, and
// the folder flushed, so that a crash leaves the old file or the new one, never a torn mix.
// The new file keeps the old one's mode, or has new_mode (exactly) when there was none. The
// folder must exist. NoTemporary: the temporary file could not be made; on it and Failed,
// *error (when given) is the errno of the step that failed, and no temporary file is left.
Write write_atomic(const std::string& path, const std::string& bytes, mode_t new_mode,
                   const WriteFaults& faults = {}, int* error = nullptr);

// write_atomic for a file private to the user: its missing folders are made 0700, and a new
// file is 0600.
bool write_private(const std::string& path, const std::string& bytes);

// Where a path ends up once its links are followed: the links of its last part one after the
// other (the end may not exist yet, as for a file about to be written through a link), then
// its folder as the system resolves it, when that folder exists.
std::string follow_links(const std::string& path);

// Moves a file aside as path + ".damaged", or ".damaged.2" and on when that name is taken, so
// that no earlier one is overwritten. Returns the new name, or "" when it could not be moved.
std::string set_aside(const std::string& path);

} // namespace posix::files
