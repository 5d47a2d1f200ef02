// Preloaded into the toy by signal_e2e.py: once armed by SIGUSR2, raises SIGTERM inside the
// Nth X reply that the armed process waits for, while Xlib holds that connection's lock.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/Xlibint.h>

static volatile sig_atomic_t g_armed_pid = 0;
static int g_at = 0;
static int g_count = 0;

static void arm(int sig) {
    (void)sig;
    g_armed_pid = getpid();
}

__attribute__((constructor)) static void init(void) {
    const char* at = getenv("REPLY_SIGNAL_AT");
    g_at = at ? atoi(at) : 0;
    signal(SIGUSR2, arm);
}

// Says where the signal was raised, for the test's count of the cases that hit a reply.
static void mark(void) {
    const char* path = getenv("REPLY_SIGNAL_MARK");
    if (!path) {
        return;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, "raised\n", 7);
        close(fd);
    }
}

__attribute__((visibility("default"))) Status _XReply(Display* d, xReply* rep, int extra,
                                                      Bool discard) {
    static Status (*real)(Display*, xReply*, int, Bool);
    if (!real) {
        real = (Status(*)(Display*, xReply*, int, Bool))dlsym(RTLD_NEXT, "_XReply");
    }
    // Only the armed process: a fork of it (the watchdog) has its own replies.
    if (g_at > 0 && g_armed_pid == getpid() &&
        __atomic_add_fetch(&g_count, 1, __ATOMIC_SEQ_CST) == g_at) {
        mark();
        raise(SIGTERM);
    }
    return real(d, rep, extra, discard);
}
