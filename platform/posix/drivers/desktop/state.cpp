// Temporary desktop changes: the keymap hold, its state file, and the paths that undo it.
#include "drivers/desktop/state.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "common/diag.h"
#include "drivers/desktop/files.h"
#include "drivers/desktop/watchdog.h"

namespace posix::desktop {
namespace {

constexpr const char* kHeader = "bonkaboo desktop state 1";
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT};
// A real state file is a few kilobytes: the F keys, BackSpace and a few settings.
constexpr size_t kMaxStateBytes = 64 * 1024;

struct Holding {
    bool held = false;
    x11::Keymap keymap;
    State state;
    bool owns_file = false;      // false while another live instance's file is in place
    std::string file;            // the state file's path, for the fatal-signal path
    settings::Restorer restorer; // for a fatal signal without a watchdog
};

// Never destroyed: the exit handler and signal handlers may run during static destruction.
Holding& holding() {
    static Holding* h = new Holding;
    return *h;
}

struct sigaction g_previous[NSIG];

void on_fatal_signal(int sig) {
    if (!watchdog::restore_now_from_signal() && holding().held) {
        // No watchdog to do it: put the keys back here, the last thing this process does.
        holding().keymap.restore(holding().state.keymap);
        holding().restorer.run(2000);
        if (holding().owns_file && !holding().file.empty()) {
            unlink(holding().file.c_str()); // everything in it is back
        }
    }
    sigaction(sig, &g_previous[sig], nullptr);
    raise(sig); // delivered with the previous disposition once this handler returns
}

void install_exit_paths() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    std::atexit([] { release(); });
    for (int sig : kFatalSignals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN) {
            continue; // a signal the process ignores does not end it
        }
        g_previous[sig] = old;
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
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
    std::string text, why;
    const OwnFile read = read_own_file(path, kMaxStateBytes, &text, &why);
    if (read == OwnFile::Missing) {
        return true;
    }
    State old;
    bool ignored = false;
    if (read == OwnFile::Refused || !parse_state(text, &old, &ignored)) {
        // Not ours to trust or understand: kept aside rather than lost, and out of the way.
        const std::string aside = set_aside(path);
        say("the desktop state file " + path +
            " was not used: " + (read == OwnFile::Refused ? why : "it is damaged") +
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

// Records the saved keys where the next run and the watchdog can find them.
void publish() {
    Holding& h = holding();
    const std::string path = state_file_path();
    if (h.owns_file && !path.empty() && !h.state.empty() &&
        !write_file_atomically(path, format_state(h.state))) {
        say("the desktop's temporary changes could not be recorded in " + path);
    }
    const std::string settings_text = settings::serialise(h.state.settings);
    h.restorer.prepare(settings_text);
    if (!h.state.empty()) {
        std::function<void()> remove_file;
        if (h.owns_file) {
            const long pid = h.state.pid;
            remove_file = [path, pid] { remove_state_file_of(path, pid); };
        }
        watchdog::start(h.state.display, h.state.keymap, settings_text, remove_file);
    }
}

} // namespace

std::string state_file_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state && state[0] == '/') {
        base = state;
    } else {
        // Never a shared directory such as /tmp, where another user could leave a file.
        const std::string home = home_directory();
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
    std::string why;
    if (!path.empty() && read_own_file(path, kMaxStateBytes, &text, &why) == OwnFile::Read &&
        parse_state(text, &state) && state.pid == pid) {
        remove_state_file(path);
    }
}

bool hold(const char* display, bool x_keymap) {
    Holding& h = holding();
    if (h.held) {
        return true;
    }
    const settings::Desktop desktop = settings::current_desktop();
    const bool on_x = x_keymap && h.keymap.connect(display);
    if (!on_x && desktop == settings::Desktop::other) {
        // On Wayland the driver asks the compositor itself, and says when it cannot.
        if (x_keymap) {
            say("the desktop's own shortcuts stay active: this desktop is not one whose "
                "shortcuts can be held");
        }
        return false;
    }
    install_exit_paths();
    h.state = State{};
    h.state.pid = static_cast<long>(getpid());
    h.state.display = on_x ? h.keymap.display_name() : std::string();
    h.file = state_file_path();
    h.owns_file = recover_left_state(h.file, h.state.display);
    if (on_x) {
        h.keymap.mapping_changed(); // the events of the repair, if any, are not a new keymap
        h.keymap.neutralise(&h.state.keymap);
    }
    settings::hold(desktop, &h.state.settings, on_x);
    h.held = true;
    publish();
    return true;
}

void release() {
    Holding& h = holding();
    if (!h.held) {
        return;
    }
    h.held = false;
    if (h.keymap.connected() && !h.keymap.restore(h.state.keymap)) {
        say("the keyboard's console-switch and server keys could not be put back");
    }
    settings::restore(h.state.settings);
    h.restorer.clear();
    watchdog::dismiss();
    if (h.owns_file) {
        remove_state_file_of(state_file_path(), h.state.pid);
    }
    h.keymap.disconnect();
    h.state = State{};
}

bool held() {
    return holding().held;
}

void poll(bool told) {
    Holding& h = holding();
    if (!h.held) {
        return;
    }
    if (!h.state.empty() && !watchdog::alive()) {
        say("the desktop's watchdog ended; a new one takes its place");
        publish(); // starts a new one with what is held now
    }
    if (!h.keymap.mapping_changed(told)) {
        return;
    }
    const std::string before = x11::serialise(h.state.keymap);
    if (h.keymap.neutralise(&h.state.keymap) && x11::serialise(h.state.keymap) != before) {
        publish();
    }
    h.keymap.mapping_changed(true); // our own change's notifications
}

} // namespace posix::desktop
