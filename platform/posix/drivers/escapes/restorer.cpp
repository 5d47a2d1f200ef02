// Restore mode: the fresh process that puts the desktop back for the watchdog and for signals,
// and the async-signal-safe start of it.
#include "drivers/escapes/restorer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "drivers/escapes/state.h"

extern char** environ;

namespace posix::escapes {
namespace {

constexpr const char* kRestoreMode = "BONKABOO_RESTORE_DESKTOP";

std::string read_all(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

// Runs before main, and before anything else of the program, in a process that Restorer::run
// started: its standard input holds the state file's path on the first line, then the state.
// The process ends here; a normal start of the program never gets past the first test.
__attribute__((constructor)) void restore_mode_entry() {
    const char* mode = std::getenv(kRestoreMode);
    if (!mode || std::strcmp(mode, "1") != 0) {
        return;
    }
    unsetenv(kRestoreMode);
    const std::string input = read_all(0);
    const std::string::size_type eol = input.find('\n');
    State state;
    if (eol == std::string::npos || !parse_state(input.substr(eol + 1), &state)) {
        _exit(2);
    }
    bool ok = true;
    if (!state.keymap.empty() && !state.display.empty()) {
        x11::Keymap keymap;
        ok = keymap.connect(state.display.c_str()) && keymap.restore(state.keymap);
        keymap.disconnect();
    }
    settings::restore(state.settings);
    // A keymap that could not be put back stays recorded, for the next start to repair.
    const std::string file = input.substr(0, eol);
    if (ok && !file.empty()) {
        remove_state_file_of(file, state.pid);
    }
    _exit(ok ? 0 : 1);
}

} // namespace

void Restorer::prepare(const std::string& state_file, const std::string& state_text) {
    clear();
    if (state_text.empty() || state_file.find('\n') != std::string::npos) {
        return;
    }
    input_ = state_file + '\n' + state_text;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, kRestoreMode, std::strlen(kRestoreMode)) != 0) {
            env_.emplace_back(*e);
        }
    }
    env_.push_back(std::string(kRestoreMode) + "=1");
    for (std::string& e : env_) {
        envp_.push_back(e.data());
    }
    envp_.push_back(nullptr);
}

void Restorer::clear() {
    input_.clear();
    env_.clear();
    envp_.clear();
}

bool Restorer::run(int timeout_ms) const {
    if (input_.empty()) {
        return true;
    }
    // A socket rather than a pipe: a restorer that died early must not raise SIGPIPE here.
    int p[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p) != 0) {
        return false;
    }
    // _Fork runs no fork handlers: fork() would take malloc's and stdio's locks, which the
    // code a signal interrupted may hold.
    const pid_t pid = _Fork();
    if (pid < 0) {
        close(p[0]);
        close(p[1]);
        return false;
    }
    if (pid == 0) {
        // A handler's blocked signals would stay blocked through the exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(p[0], 0); // dup2 clears close-on-exec on the copy
        char arg0[] = "bonkaboo-restore";
        char* argv[] = {arg0, nullptr};
        execve("/proc/self/exe", argv, const_cast<char* const*>(envp_.data()));
        _exit(127);
    }
    close(p[0]);
    const char* data = input_.data();
    size_t left = input_.size();
    while (left > 0) {
        const ssize_t n = send(p[1], data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    close(p[1]);
    for (int waited = 0;; waited += 10) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (waited >= timeout_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return false;
        }
        const struct timespec ts { 0, 10 * 1000 * 1000 };
        nanosleep(&ts, nullptr);
    }
}

} // namespace posix::escapes
