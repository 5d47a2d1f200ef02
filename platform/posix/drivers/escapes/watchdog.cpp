// The desktop watchdog: a forked process that sees its parent die when their socket closes.
#include "drivers/escapes/watchdog.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace posix::escapes::watchdog {
namespace {

// Read by the signal handler: plain ints written only outside it.
volatile sig_atomic_t g_socket = -1;
pid_t g_pid = -1;

constexpr char kDismiss = 'D';
constexpr char kRestoreNow = 'R';
constexpr char kRestored = 'K';

// Closes every descriptor but the three standard ones and `keep`, so that the watchdog holds
// neither the parent's X connection (the parent's window would outlive it) nor anything else.
void close_others(int keep) {
    if (keep > 3 && close_range(3, static_cast<unsigned>(keep - 1), 0) == 0 &&
        close_range(static_cast<unsigned>(keep + 1), ~0U, 0) == 0) {
        return;
    }
    if (keep == 3 && close_range(4, ~0U, 0) == 0) {
        return;
    }
    long max = sysconf(_SC_OPEN_MAX);
    if (max < 0 || max > 65536) {
        max = 65536;
    }
    for (int fd = 3; fd < max; ++fd) {
        if (fd != keep) {
            close(fd);
        }
    }
}

[[noreturn]] void run_child(int sock, const Restorer& restorer) {
    // Out of the terminal's process group: Ctrl+C there is meant for the program, and the
    // watchdog must outlive it to do its work.
    setpgid(0, 0);
    for (int sig : {SIGINT, SIGHUP, SIGPIPE, SIGQUIT}) {
        signal(sig, SIG_IGN);
    }
    for (int sig : {SIGTERM, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGALRM}) {
        signal(sig, SIG_DFL);
    }
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) {
            close(null);
        }
    }
    close_others(sock);

    char c = 0;
    for (;;) {
        ssize_t n = recv(sock, &c, 1, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 1 && c == kDismiss) {
            _exit(0);
        }
        break; // a restore request, or the parent is gone
    }
    // A fork of a threaded process may not use Xlib, GIO or even malloc: the locks other
    // threads held at the fork stay taken here. A fresh process does the work.
    restorer.run(10000);
    if (c == kRestoreNow) {
        const char done = kRestored;
        send(sock, &done, 1, MSG_NOSIGNAL);
    }
    _exit(0);
}

} // namespace

bool start(const Restorer& restorer) {
    dismiss();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(sv[0]);
        close(sv[1]);
        return false;
    }
    if (pid == 0) {
        close(sv[0]);
        run_child(sv[1], restorer);
    }
    close(sv[1]);
    g_pid = pid;
    g_socket = sv[0];
    return true;
}

void dismiss() {
    int sock = g_socket;
    if (sock < 0) {
        return;
    }
    g_socket = -1;
    const char c = kDismiss;
    send(sock, &c, 1, MSG_NOSIGNAL);
    close(sock);
    // The watchdog leaves at once; do not hang if it is stuck on a dead X server.
    for (int i = 0; i < 200; ++i) {
        pid_t r = waitpid(g_pid, nullptr, WNOHANG);
        if (r == g_pid || (r < 0 && errno != EINTR)) {
            break;
        }
        usleep(5000);
    }
    g_pid = -1;
}

bool alive() {
    if (g_socket < 0) {
        return false;
    }
    const pid_t r = waitpid(g_pid, nullptr, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) {
        return true;
    }
    close(g_socket);
    g_socket = -1;
    g_pid = -1;
    return false;
}

bool restore_now_from_signal(int timeout_ms) {
    int sock = g_socket;
    if (sock < 0) {
        return false;
    }
    const char c = kRestoreNow;
    if (send(sock, &c, 1, MSG_NOSIGNAL) != 1) {
        return false;
    }
    struct pollfd p {
        sock, POLLIN, 0
    };
    if (poll(&p, 1, timeout_ms) != 1) {
        return false;
    }
    char answer = 0;
    return recv(sock, &answer, 1, 0) == 1 && answer == kRestored;
}

} // namespace posix::escapes::watchdog
