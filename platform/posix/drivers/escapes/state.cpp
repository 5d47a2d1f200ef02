// Temporary desktop changes: the keymap hold, its state file, and the paths that undo it.
#include "drivers/escapes/state.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/diag.h"
#include "common/files.h"
#include "drivers/escapes/watchdog.h"

namespace posix::escapes {
namespace {

constexpr const char* kHeader = "bonkaboo desktop state 1";
// Requests to end, which the main loop carries out in order; and faults, after which nothing
// of this process can be trusted to run but the handler.
constexpr int kEndRequests[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFaults[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// How long an end request waits for the main loop before the handler ends the process itself.
constexpr int kEndOverdueMs = 1000;
// How long a handler waits for the watchdog, or its own restorer, to put the desktop back.
constexpr int kRestoreFromSignalMs = 1500;
// A real state file is a few kilobytes: the F keys, BackSpace and a few settings.
constexpr size_t kMaxStateBytes = 64 * 1024;
// The state file is trusted only as the program's own: see files::ReadRules.
constexpr files::ReadRules kStateFileRules{kMaxStateBytes, true};

struct Holding {
    bool held = false;
    x11::Keymap keymap;
    State state;
    bool owns_file = false; // false while another live instance's file is in place
    // Two, so that a handler always finds a whole one while the other is prepared.
    Restorer restorers[2];
};

// Never destroyed: the exit handler and signal handlers may run during static destruction.
Holding& holding() {
    static Holding* h = new Holding;
    return *h;
}

// What the signal handlers read. They call nothing but async-signal-safe functions: the code
// they interrupt may be inside Xlib, GIO or malloc, holding a lock that any other call would
// wait on forever.
volatile sig_atomic_t g_armed = 0;      // something is changed: a signal must put it back
volatile sig_atomic_t g_restorer = -1;  // which of holding().restorers is whole, or -1
volatile sig_atomic_t g_end_signal = 0; // the end request waiting for the main loop
int g_end_fd = -1;                      // readable once an end was asked
pthread_t g_holding_thread;             // the thread that holds the keyboard and polls
struct sigaction g_previous[NSIG];

// Holds off the end requests (and faults sent by another process) while the changes and their
// records disagree; the handler runs once they are unblocked, and finds everything consistent.
class EndRequestsHeld {
  public:
    EndRequestsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kEndRequests) {
            sigaddset(&set, sig);
        }
        // A fault sent by another process waits too; a real one cannot be held off (the
        // process then dies at once, and the watchdog puts the desktop back).
        for (int sig : kFaults) {
            sigaddset(&set, sig);
        }
        sigaddset(&set, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~EndRequestsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    EndRequestsHeld(const EndRequestsHeld&) = delete;
    EndRequestsHeld& operator=(const EndRequestsHeld&) = delete;

  private:
    sigset_t old_;
};

// The signal's own action, as if the program had not caught it.
void die_of(int sig) {
    sigaction(sig, &g_previous[sig], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// From a handler: the watchdog puts everything back, or, when there is none, a fresh process.
void put_back_from_signal() {
    if (!g_armed) {
        return;
    }
    g_armed = 0;
    if (watchdog::restore_now_from_signal(kRestoreFromSignalMs)) {
        return;
    }
    const int slot = g_restorer;
    if (slot >= 0) {
        holding().restorers[slot].run(kRestoreFromSignalMs);
    }
}

void on_fault(int sig, siginfo_t* info, void*) {
    // Sent by another process (kill), it may land on any thread: the thread that holds the
    // keyboard takes it, so that it cannot take the keys out again after they are back.
    if (info && info->si_code <= 0 && !pthread_equal(pthread_self(), g_holding_thread)) {
        pthread_kill(g_holding_thread, sig);
        return;
    }
    put_back_from_signal();
    die_of(sig); // a fault returns to its instruction and comes again, now without us
}

// The main loop did not come to an end request in time: it may be stuck, perhaps in the very
// call the signal interrupted.
void on_end_overdue(int) {
    const int sig = g_end_signal;
    put_back_from_signal();
    die_of(sig != 0 ? sig : SIGTERM);
}

void on_end_request(int sig) {
    const int saved_errno = errno;
    if (!g_armed) {
        die_of(sig); // nothing to put back
    } else if (g_end_signal != 0) {
        put_back_from_signal(); // asked again: no more waiting
        die_of(g_end_signal);
    } else {
        g_end_signal = sig;
        const uint64_t one = 1;
        (void)!write(g_end_fd, &one, sizeof one);
        struct itimerval overdue {};
        overdue.it_value.tv_sec = kEndOverdueMs / 1000;
        overdue.it_value.tv_usec = (kEndOverdueMs % 1000) * 1000;
        setitimer(ITIMER_REAL, &overdue, nullptr);
    }
    errno = saved_errno;
}

void install(int sig, void (*handler)(int), void (*fault_handler)(int, siginfo_t*, void*)) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) {
        return; // a signal the process ignores does not end it
    }
    g_previous[sig] = old;
    struct sigaction sa {};
    if (fault_handler) {
        sa.sa_sigaction = fault_handler;
        sa.sa_flags = SA_SIGINFO;
    } else {
        sa.sa_handler = handler;
    }
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGALRM); // one handler at a time does the putting back
    for (int other : kEndRequests) {
        sigaddset(&sa.sa_mask, other);
    }
    sigaction(sig, &sa, nullptr);
}

void install_exit_paths() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    g_end_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_holding_thread = pthread_self();
    std::atexit([] { give_back(); });
    for (int sig : kEndRequests) {
        install(sig, on_end_request, nullptr);
    }
    for (int sig : kFaults) {
        install(sig, nullptr, on_fault);
    }
    install(SIGALRM, on_end_overdue, nullptr);
}

// The state file goes, and its folder with it when nothing else is in there: an ended run
// leaves nothing behind.
void remove_state_file(const std::string& path) {
    unlink(path.c_str());
    const std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        rmdir(path.substr(0, slash).c_str());
    }
}

bool process_alive(long pid) {
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Repairs what an earlier run left behind when it died together with its watchdog. Returns
// false when a live instance holds the keyboard and owns the file.
bool recover_left_state(const std::string& path, const std::string& display) {
    if (path.empty()) {
        return true; // no home: no state file
    }
    std::string text;
    const files::Read read = files::read_file(path, kStateFileRules, &text);
    if (read == files::Read::Missing) {
        return true;
    }
    State old;
    bool ignored = false;
    if (read != files::Read::Ok || !parse_state(text, &old, &ignored)) {
        // Not ours to trust or understand: kept aside rather than lost, and out of the way.
        const std::string aside = files::set_aside(path);
        say("the desktop state file " + path +
            " was not used: " + (read != files::Read::Ok ? files::why(read) : "it is damaged") +
            (aside.empty() ? std::string() : "; it is kept as " + aside));
        return true;
    }
    if (ignored) {
        say("the desktop state file " + path +
            " held changes that the toy does not make; they were ignored");
    }
    if (old.pid == static_cast<long>(getpid())) {
        return true;
    }
    if (process_alive(old.pid)) {
        return false;
    }
    if (old.display == display && !display.empty()) {
        holding().keymap.restore(old.keymap);
    }
    // The desktop's settings belong to the user, not to one display.
    settings::restore(old.settings);
    remove_state_file(path);
    return true;
}

// Records the saved keys where the next run and the watchdog can find them, and prepares their
// restoring for the signal handlers. Called with the end requests held off.
void publish() {
    Holding& h = holding();
    const std::string path = h.owns_file ? state_file_path() : std::string();
    const std::string text = format_state(h.state);
    if (!path.empty() && !h.state.empty() && !files::write_private(path, text)) {
        say("the desktop's temporary changes could not be recorded in " + path);
    }
    if (h.state.empty()) {
        return;
    }
    const int next = g_restorer == 0 ? 1 : 0;
    h.restorers[next].prepare(path, text);
    g_restorer = next;
    watchdog::start(h.restorers[next]);
    g_armed = 1;
}

} // namespace

std::string state_file_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        // Never a shared directory such as /tmp, where another user could leave a file.
        const std::string home = files::home();
        if (home.empty()) {
            return std::string();
        }
        base = home + "/.local/state";
    }
    return base + "/bonkaboo/desktop-state";
}

std::string format_state(const State& state) {
    std::ostringstream out;
    out << kHeader << '\n'
        << "pid " << state.pid << '\n'
        << "display " << state.display << '\n'
        << x11::serialise(state.keymap) << settings::serialise(state.settings);
    return out.str();
}

bool parse_state(const std::string& text, State* state, bool* ignored) {
    if (text.empty() || text.back() != '\n') {
        return false; // cut short: every line the program writes ends
    }
    bool dropped = false;
    std::istringstream in(text);
    std::string header, pid_line, display_line;
    if (!std::getline(in, header) || header != kHeader || !std::getline(in, pid_line) ||
        pid_line.rfind("pid ", 0) != 0 || !std::getline(in, display_line) ||
        display_line.rfind("display ", 0) != 0) {
        return false;
    }
    State result;
    char* end = nullptr;
    result.pid = std::strtol(pid_line.c_str() + 4, &end, 10);
    if (*end || result.pid <= 0) {
        return false;
    }
    result.display = display_line.substr(8);
    // The desktop-settings lines have tags of their own; the rest is the keymap's.
    std::string keymap_text, line;
    while (std::getline(in, line)) {
        if (settings::is_settings_line(line)) {
            dropped = !settings::parse_line(line, &result.settings) || dropped;
        } else {
            keymap_text += line + '\n';
        }
    }
    if (!x11::parse(keymap_text, &result.keymap)) {
        return false;
    }
    // Only what the toy itself changes is ever put back from a file.
    auto& keys = result.keymap.keys;
    const size_t before = keys.size();
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const x11::SavedKey& k) { return !x11::is_toy_change(k); }),
               keys.end());
    dropped = dropped || keys.size() != before;
    if (!result.settings.kde.empty() && !kde::is_own_kxkbrc(result.settings.kde.path)) {
        result.settings.kde = kde::Saved{};
        dropped = true;
    }
    *state = std::move(result);
    if (ignored) {
        *ignored = dropped;
    }
    return true;
}

void remove_state_file_of(const std::string& path, long pid) {
    std::string text;
    State state;
    if (!path.empty() && files::read_file(path, kStateFileRules, &text) == files::Read::Ok &&
        parse_state(text, &state) && state.pid == pid) {
        remove_state_file(path);
    }
}

bool take_away(const char* display, bool x_keymap) {
    Holding& h = holding();
    if (h.held) {
        return true;
    }
    const settings::Session desktop = settings::current_session();
    const bool on_x = x_keymap && h.keymap.connect(display);
    if (!on_x && desktop == settings::Session::other) {
        // On Wayland the driver asks the compositor itself, and says when it cannot.
        if (x_keymap) {
            say("the desktop's own shortcuts stay active: this desktop is not one whose "
                "shortcuts can be held");
        }
        return false;
    }
    install_exit_paths();
    const EndRequestsHeld consistent;
    h.state = State{};
    h.state.pid = static_cast<long>(getpid());
    h.state.display = on_x ? h.keymap.display_name() : std::string();
    h.owns_file = recover_left_state(state_file_path(), h.state.display);
    if (on_x) {
        h.keymap.mapping_changed(); // the events of the repair, if any, are not a new keymap
        h.keymap.neutralise(&h.state.keymap);
    }
    settings::take_away(desktop, &h.state.settings, on_x);
    h.held = true;
    publish();
    return true;
}

void give_back() {
    Holding& h = holding();
    if (!h.held) {
        return;
    }
    h.held = false;
    if (h.keymap.connected() && !h.keymap.restore(h.state.keymap)) {
        say("the keyboard's console-switch and server keys could not be put back");
    }
    settings::restore(h.state.settings);
    {
        // Until here a signal still has the desktop put back; from here on nothing is changed.
        const EndRequestsHeld consistent;
        watchdog::dismiss();
        if (h.owns_file) {
            remove_state_file_of(state_file_path(), h.state.pid);
        }
        g_armed = 0;
        g_restorer = -1;
        for (Restorer& r : h.restorers) {
            r.clear();
        }
    }
    h.keymap.disconnect();
    h.state = State{};
}

bool taken_away() {
    return holding().held;
}

void poll(bool told) {
    end_if_asked();
    Holding& h = holding();
    if (!h.held) {
        return;
    }
    if (!h.state.empty() && !watchdog::alive()) {
        say("the desktop's watchdog ended; a new one takes its place");
        const EndRequestsHeld consistent;
        publish(); // starts a new one with what is held now
    }
    if (!h.keymap.mapping_changed(told)) {
        return;
    }
    {
        const EndRequestsHeld consistent;
        const std::string before = x11::serialise(h.state.keymap);
        if (h.keymap.neutralise(&h.state.keymap) && x11::serialise(h.state.keymap) != before) {
            publish();
        }
    }
    h.keymap.mapping_changed(true); // our own change's notifications
}

int end_request_fd() {
    return g_end_fd;
}

void end_if_asked() {
    const int sig = g_end_signal;
    if (sig == 0) {
        return;
    }
    give_back();
    die_of(sig);
    _exit(128 + sig); // the signal's earlier handler let the process live on: it ends anyway
}

} // namespace posix::escapes
