// The desktop's own console-switch bindings on Wayland: GNOME's GSettings, KDE's kxkbrc, the
// state file that records them, and their restoring by the watchdog and the next run.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "drivers/driver.h"
#include "drivers/sdl/sdl_internal.h"
#include "drivers/escapes/settings.h"
#include "drivers/escapes/state.h"
#include "drivers/escapes/gnome_keys.h"
#include "drivers/escapes/gnome_permission.h"
#include "drivers/escapes/kde_keys.h"
#include "support/escapes_state_print.h"
#include "support/eventually.h"
#include "support/process_files.h"
#include "support/x_server.h"

// POSIX leaves this declaration to the program. PrivateBus hands the array on to its daemon as it
// is, and WaylandSession copies it to build a child's environment.
extern char** environ;

namespace {

using test_support::ChildrenOf;
using test_support::Eventually;
using test_support::Gone;
using test_support::ReadAll;
using test_support::Shell;
using test_support::XServer;
namespace fs = std::filesystem;
namespace escapes = posix::escapes;
namespace gnome = posix::escapes::gnome;
namespace kde = posix::escapes::kde;
namespace settings = posix::escapes::settings;
using settings::Session;

// The GNOME tests compile their schemas from this installed file. Where it is absent,
// GnomeBindings and WaylandSession skip their tests.
constexpr const char* kMutterSchemaXml =
    "/usr/share/glib-2.0/schemas/org.gnome.mutter.wayland.gschema.xml";

// The parent directories are made first, since an ofstream creates a file but no directory. Binary
// mode keeps the bytes as given. The stream is a temporary that closes at the end of its
// statement, so another process started afterwards sees the whole text.
void WriteAll(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string TempDir() {
    // mkdtemp writes the chosen name over the X's, so the template is a local array and not a
    // literal. A failure gives an empty string, which the callers would have to tell from a path.
    char tmpl[] = "/tmp/bonkaboo-desktop-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Sets environment variables for one test and puts the old values back after it.
class ScopedEnv {
  public:
    ~ScopedEnv() {
        // Undone last to first, so that a name set twice ends at its first value. With X=1, Set to
        // 2 and then to 3 saves 1 and 2; the destructor writes 2, then 1.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before the environment changes, because setenv may invalidate
        // what getenv returned. An unset variable is kept as nullopt, apart from one set to an
        // empty string, so that it is unset again and not left empty. A null value unsets the
        // variable for the test.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- which desktop ----

TEST(WhichSession, OnlyWaylandSessionsOfGnomeAndKde) {
    // Null is an unset variable. A display name or the type "wayland" is each enough to make a
    // Wayland session, but an empty display name is not. The desktop is a colon-separated list, so
    // GNOME counts in second place too, as in "ubuntu:GNOME".
    struct Case {
        const char *wayland, *type, *desktop;
        Session want;
    } cases[] = {
        {"wayland-0", nullptr, "GNOME", Session::gnome_wayland},
        {"wayland-0", "wayland", "ubuntu:GNOME", Session::gnome_wayland},
        {nullptr, "wayland", "GNOME-Classic:GNOME", Session::gnome_wayland},
        {"wayland-0", nullptr, "KDE", Session::kde_wayland},
        {nullptr, "wayland", "KDE", Session::kde_wayland},
        // Another compositor, or none named: GNOME's schemas may be installed, but its
        // settings are not this session's.
        {"wayland-0", nullptr, "sway", Session::other},
        {"wayland-0", "wayland", nullptr, Session::other},
        {"wayland-0", nullptr, "", Session::other},
        {"", "x11", "GNOME", Session::other}, // X11: the keymap change does it
        {nullptr, "x11", "KDE", Session::other},
        {nullptr, nullptr, "GNOME", Session::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.want, settings::which_session(c.wayland, c.type, c.desktop))
            << (c.wayland ? c.wayland : "-") << " " << (c.type ? c.type : "-") << " "
            << (c.desktop ? c.desktop : "-");
    }
}

// ---- SDL's video backend ----

TEST(SdlBackendChoice, WaylandFirstWhereThereIsAWaylandDisplay) {
    struct Case {
        const char* wayland;
        const char* user_choice;
        const char* want;
    } cases[] = {
        {"bonkaboo-no-such-display", nullptr, "wayland,x11"},
        {nullptr, nullptr, "x11"},
        {"bonkaboo-no-such-display", "bonkaboo-users-own", "bonkaboo-users-own"},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each case starts from the process's own environment and not
        // from what the case before it left.
        ScopedEnv env;
        env.Set("DISPLAY", nullptr); // no display at all: SDL fails after reading its hint
        env.Set("WAYLAND_DISPLAY", c.wayland);
        env.Set("SDL_VIDEODRIVER", c.user_choice);
        std::string error;
        posix::Driver* sdl = posix::sdl_driver();
        // The open is meant to fail. If it succeeds, the case is reported as a failure and the
        // driver closed again, so the next case starts with it closed.
        if (sdl->open(&error)) {
            sdl->close();
            ADD_FAILURE() << "a display was found; the hint cannot be checked";
            continue;
        }
        const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        EXPECT_STREQ(c.want, hint ? hint : "(none)") << (c.wayland ? c.wayland : "no wayland");
        // Hints belong to the whole process: left set, the value from one case could be what the
        // next case reads.
        SDL_ClearHints();
    }
}

// ---- the logical resolution on Wayland ----

TEST(WaylandLogicalDpi, TheUsersWholeScaleOr96) {
    // The scale counts only when the whole text is a positive integer within the accepted range:
    // "2" gives 2 * 96 = 192 and "3" gives 288. Trailing text ("2x"), a fraction ("1.5"), zero, a
    // negative number and an outsized one ("99") all give the plain 96.
    const std::pair<const char*, int> cases[] = {
        {nullptr, 96}, {"", 96},   {"1", 96},  {"2", 192},  {"3", 288},
        {"0", 96},     {"-2", 96}, {"2x", 96}, {"1.5", 96}, {"99", 96},
    };
    for (const auto& [scale, want] : cases) {
        ScopedEnv env;
        env.Set("GDK_SCALE", scale);
        EXPECT_EQ(want, posix::sdl::wayland_logical_dpi()) << (scale ? scale : "(unset)");
    }
}

// ---- the state file ----

settings::Saved SampleSettings() {
    // Values picked to strain the format: spaces, commas, quotes, a percent sign and empty
    // strings, which must all survive being written as words on a line. The caller replaces
    // kde.path before parsing, because parse_state accepts just the path that kxkbrc_path() gives
    // under the current environment.
    settings::Saved s;
    // The three kinds of binding: one at its default, with no value to keep; one with a user's
    // list; and one the user had emptied. The last is written "@as []", since GVariant text for an
    // empty list needs its type named to be read without other help.
    s.gnome.bindings = {{"switch-to-session-1", true, ""},
                        {"switch-to-session-8", false, "['<Super>F8', '<Primary><Alt>F8']"},
                        {"restore-shortcuts", false, "@as []"}};
    s.gnome.xkb_option.added = true;
    s.gnome.xkb_option.was_default = false;
    s.permission.app = "bonkaboo.desktop";
    s.permission.was = std::vector<std::string>{"DENIED", "with space"};
    s.kde.path = "/home/kid/.config/kxkbrc with space";
    s.kde.file_existed = true;
    s.kde.newline_added = true;
    s.kde.options_changed = true;
    s.kde.options_before = "Options = caps:none % 100";
    s.kde.options_after = "Options = srvrkeys:none";
    s.kde.reset_changed = true;
    s.kde.reset_after = "ResetOldOptions=true";
    return s;
}

TEST(DesktopSettingsStateFile, SettingsAndKeymapAreReadBackExactly) {
    escapes::State want;
    want.pid = 77;
    want.display = ":3.0";
    posix::escapes::x11::SavedKey f1;
    // The symbol list has five entries for a width of 5 and one type, so the counts in the record
    // agree with each other.
    f1.keycode = 67;
    f1.group_info = 1;
    f1.width = 5;
    f1.types = {"CTRL+ALT"};
    f1.syms = {0xffbe, 0xffbe, 0xffbe, 0xffbe, 0x1008fe01};
    want.keymap.keys = {f1};
    want.settings = SampleSettings();
    // The only kxkbrc a state file may name is the user's own.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. The directory set next
    // has a space in its name, so the kxkbrc path also has to be escaped in the file.
    const std::string old_config = config ? config : "";
    setenv("XDG_CONFIG_HOME", "/home/kid/.config with space", 1);
    want.settings.kde.path = kde::kxkbrc_path();

    // One object takes all three parses. The second comparison holds only if the permission list
    // of the first is gone, and the third only if the keymap and the other settings are, so
    // parse_state has to replace what it finds here and not add to it.
    escapes::State got;
    ASSERT_TRUE(escapes::parse_state(escapes::format_state(want), &got));
    EXPECT_EQ(want, got);
    // No entry before the grant, no user value before the option: read back as such too.
    want.settings.permission.was.reset();
    want.settings.gnome.xkb_option.was_default = true;
    ASSERT_TRUE(escapes::parse_state(escapes::format_state(want), &got));
    EXPECT_EQ(want, got);
    // The option alone is a change to put back, and is read back alone.
    escapes::State only_option;
    only_option.pid = 77;
    only_option.settings.gnome.xkb_option.added = true;
    EXPECT_FALSE(only_option.settings.empty());
    ASSERT_TRUE(escapes::parse_state(escapes::format_state(only_option), &got));
    EXPECT_EQ(only_option, got);
    if (config) {
        setenv("XDG_CONFIG_HOME", old_config.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

// A settings line that is damaged or not one of the program's own is left out, and said.
TEST(DesktopSettingsStateFile, SettingsLinesNotOursOrDamagedAreLeftOut) {
    // A complete state with an empty display and no settings. Each damaged line is appended to it
    // alone, so whatever the parser ignores is that line.
    const std::string header = "bonkaboo desktop state 1\npid 7\ndisplay \n";
    // Some rows fail in their form (a bad escape, a missing or extra word, a flag that is neither
    // 0 nor 1), others are well formed but name a key, option, application or file outside what
    // the program changes. Both kinds must be dropped, as a restore acts on what was read.
    const std::string damaged[] = {
        "gsetting switch-to-session-13 default\n", // not one of ours
        "gsetting switch-to-session-1 value ['<Super>F1'\n",
        "gsetting switch-to-session-1 value %zz\n",
        "gsetting switch-to-session-1 value 42\n", // not a list of strings
        "gsetting switch-to-session-1 maybe\n",
        "gsetting switch-to-session-1 default extra\n",
        "gpermission bonkaboo.desktop\n",
        "gpermission bonkaboo.desktop maybe\n",
        "gpermission bonkaboo.desktop none extra\n",
        "gpermission bonkaboo.desktop was %g\n",
        "gpermission org.gnome.Terminal.desktop none\n", // another application's entry
        "gxkb-option caps:none default\n", // another option, which may be the user's own
        "gxkb-option srvrkeys:none maybe\n",
        "gxkb-option srvrkeys:none default extra\n",
        "gxkb-option srvrkeys%3anone%\n",
        "kxkb path /k existed 1 group 0 newline 0\n",
        "kxkb path /k existed 2 group 0 newline 0 blank 0\n",
        "kxkb-line options 1 Options=x -\n",
        "kxkb-line colours 1 - -\n",
        "kxkb-line options 1 - %\n",
        // another file than the user's own kxkbrc, which a restore would rewrite or remove
        "kxkb path /etc/passwd existed 0 group 1 newline 0 blank 0\n",
    };
    for (const std::string& line : damaged) {
        escapes::State state;
        bool ignored = false;
        // The parse still succeeds: one bad settings line costs that line and not the whole
        // record, so the rest can still be put back. State and flag are new for each row, so no
        // row passes on the result of another.
        ASSERT_TRUE(escapes::parse_state(header + line, &state, &ignored)) << line;
        EXPECT_TRUE(ignored) << line;
        EXPECT_TRUE(state.settings.empty()) << line;
    }
}

// ---- KDE: the text of kxkbrc ----

struct KxkbCase {
    // A name for failure messages, the file's text before the hold, and its text during it.
    // Restoring has to lead from the second text back to the first byte for byte.
    const char* name;
    std::string before;
    std::string held;
};

TEST(KxkbrcText, OptionsAddedAndTakenOutExactly) {
    // ResetOldOptions decides how Options is treated. When it is true the listed options are in
    // effect, and ours joins them after a comma. When it is false or missing they are not, so ours
    // replaces them: turning the reset on with caps:none still in the list would switch on an
    // option that was off. Only the [Layout] group counts; the Options line in [Other] stays as it
    // is.
    const KxkbCase cases[] = {
        {"no file", "", "[Layout]\nOptions=srvrkeys:none\nResetOldOptions=true\n"},
        {"no group, no final newline", "[General]\nfoo = 1",
         "[General]\nfoo = 1\n\n[Layout]\nOptions=srvrkeys:none\nResetOldOptions=true\n"},
        {"options in effect: ours added to them",
         "# kept\n[Layout]\nLayoutList=us,de\nOptions=grp:alt_shift_toggle\n"
         "ResetOldOptions=true\n\n[Other]\nOptions=x\n",
         "# kept\n[Layout]\nLayoutList=us,de\nOptions=grp:alt_shift_toggle,srvrkeys:none\n"
         "ResetOldOptions=true\n\n[Other]\nOptions=x\n"},
        {"options not in effect: ours alone",
         "[Layout]\r\nOptions = caps:none\nResetOldOptions=false\nUse=true\n",
         "[Layout]\r\nOptions = srvrkeys:none\nResetOldOptions=true\nUse=true\n"},
        {"keys missing: added after the group's last entry",
         "[Layout]\nUse=true\n\n\n[Tail]\na=b\n",
         "[Layout]\nUse=true\nOptions=srvrkeys:none\nResetOldOptions=true\n\n\n[Tail]\na=b\n"},
        {"only the reset missing", "[Layout]\nOptions=srvrkeys:none",
         "[Layout]\nOptions=srvrkeys:none\nResetOldOptions=true\n"},
    };
    for (const KxkbCase& c : cases) {
        kde::Saved saved;
        std::string held;
        ASSERT_TRUE(kde::neutralise_text(c.before, &held, &saved)) << c.name;
        EXPECT_EQ(c.held, held) << c.name;
        // restore_text gets the held text and the record, not the original. What the change
        // overwrites or adds must therefore be in the record: the spaces in "Options = caps:none",
        // the newline given to a last line that had none, the blank line before a new group.
        EXPECT_EQ(c.before, kde::restore_text(held, saved)) << c.name;
    }
}

TEST(KxkbrcText, NothingToDoWhenTheKeysAreAlreadyOff) {
    kde::Saved saved;
    std::string out;
    // The option is found after a comma and a space, and "True" counts as true. False with an
    // empty record tells the caller that there is nothing to write and nothing to restore.
    EXPECT_FALSE(kde::neutralise_text(
        "[Layout]\nOptions=caps:none, srvrkeys:none\nResetOldOptions=True\n", &out, &saved));
    EXPECT_TRUE(saved.empty());
}

TEST(KxkbrcText, ALineSomeoneChangedMeanwhileStays) {
    const std::string before = "[Layout]\nOptions=caps:none\nResetOldOptions=true\n";
    kde::Saved saved;
    std::string held;
    ASSERT_TRUE(kde::neutralise_text(before, &held, &saved));
    std::string theirs = held;
    const std::string ours = "Options=caps:none,srvrkeys:none";
    // The line no longer reads as it was left, so restore_text must take it for someone else's and
    // keep it. The reset was already true before the hold and so is not in the record; the whole
    // text therefore comes back unchanged.
    theirs.replace(theirs.find(ours), ours.size(), "Options=compose:ralt");
    EXPECT_EQ(theirs, kde::restore_text(theirs, saved));
}

// ---- KDE: the file and the reload signal on a private session bus ----

// A session bus of our own for the whole test process: GIO keeps its first session-bus
// connection, so the address must not change between tests.
class PrivateBus {
  public:
    static PrivateBus& get() {
        // Held by a pointer that no destructor follows, because the exit handler registered in the
        // constructor calls get() again and still needs the directory and the pid.
        static PrivateBus* bus = new PrivateBus;
        return *bus;
    }
    const std::string& address() const { return address_; }

  private:
    // Starts the daemon and waits for its address. When the pipe or the daemon fails, the address
    // stays empty, which KxkbrcFile::SetUp checks for.
    PrivateBus() {
        dir_ = TempDir();
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end becomes the daemon's standard output, where --print-address writes.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string listen = "--address=unix:path=" + dir_ + "/bus";
        const char* argv[] = {"dbus-daemon",     "--session", listen.c_str(),
                              "--print-address", "--nofork",  nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv),
                         environ) != 0) {
            // After a failed spawn the pid is unspecified, and the exit handler would signal
            // whatever number stood there.
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Our copy of the write end must go before reading: with it open, a daemon that died
        // without printing would leave the read below waiting for ever and not at end of file.
        close(out[1]);
        char c;
        // The daemon runs on with its output open, so the newline marks the end of the address,
        // not the end of the file.
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        close(out[0]);
        // kde::take_away and kde::restore take no bus argument; the address reaches them through
        // the environment.
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // The daemon is ended and reaped before its directory, which holds the socket, is removed.
        // The test on the pid matters: kill with -1 would signal every process this user may
        // signal.
        std::atexit([] {
            PrivateBus& b = get();
            if (b.pid_ > 0) {
                kill(b.pid_, SIGTERM);
                waitpid(b.pid_, nullptr, 0);
            }
            fs::remove_all(b.dir_);
        });
    }
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

// Counts reloadConfig signals seen on the bus by a connection of its own.
class ReloadCounter {
  public:
    explicit ReloadCounter(const std::string& address) {
        GError* error = nullptr;
        // A connection separate from the one GIO shares within the process, so that signals are
        // counted as another client on the bus would receive them.
        conn_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!conn_) {
            ADD_FAILURE() << "no private bus: " << (error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        // Any sender is accepted, as none is named. GDBus delivers the callback through the main
        // context that was current here, and that context runs only when Await or the destructor
        // turns it; count_ therefore changes on the test's own thread and needs no lock.
        sub_ = g_dbus_connection_signal_subscribe(
            conn_, nullptr, "org.kde.keyboard", "reloadConfig", "/Layouts", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer count) { ++*static_cast<int*>(count); },
            &count_, nullptr);
        // A round trip: the bus has our match rule once it answers.
        GVariant* r = g_dbus_connection_call_sync(
            conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) {
            g_variant_unref(r);
        }
    }
    ~ReloadCounter() {
        if (conn_) {
            // Unsubscribed first, since the callback holds the address of count_, which ends with
            // this object.
            g_dbus_connection_signal_unsubscribe(conn_, sub_);
            g_dbus_connection_close_sync(conn_, nullptr, nullptr);
            g_object_unref(conn_);
        }
        // Whatever is still queued in the default context is run off, so that the next counter
        // does not start with leftovers of this one.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // The signals seen once `want` have arrived or two seconds have passed.
    int Await(int want) {
        Eventually(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return count_ >= want;
            },
            std::chrono::seconds(2), std::chrono::milliseconds(5));
        // A moment more, for a signal too many.
        for (int i = 0; i < 20; ++i) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return count_;
    }

  private:
    GDBusConnection* conn_ = nullptr;
    guint sub_ = 0;
    int count_ = 0;
};

// Points the user's configuration at an empty directory for each test. The variable is put back
// when env_ is destroyed, which comes after TearDown has removed the directory.
class KxkbrcFile : public ::testing::Test {
  protected:
    void SetUp() override {
        bus_ = PrivateBus::get().address();
        ASSERT_FALSE(bus_.empty()) << "dbus-daemon did not start";
        dir_ = TempDir();
        env_.Set("XDG_CONFIG_HOME", dir_.c_str());
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Has to agree with the path the code under test works out from XDG_CONFIG_HOME; the first
    // test compares the two through saved.path.
    std::string Path() const { return dir_ + "/kxkbrc"; }

    std::string bus_, dir_;
    ScopedEnv env_;
};

TEST_F(KxkbrcFile, HeldAndReleasedWithAReloadEachTime) {
    const std::string before = "[$Version]\nupdate_info=kxkb.upd:5.0\n\n[Layout]\n"
                               "DisplayNames=,\nLayoutList=us,fr\nUse=true\n";
    WriteAll(Path(), before);
    // Subscribed before the hold, because the bus does not keep signals for a client that
    // subscribes later.
    ReloadCounter reloads(bus_);
    kde::Saved saved;
    ASSERT_TRUE(kde::take_away(&saved));
    EXPECT_EQ(Path(), saved.path);
    // The group has neither key, so both go in after its last entry, "Use=true", and the lines
    // above keep their bytes.
    EXPECT_EQ("[$Version]\nupdate_info=kxkb.upd:5.0\n\n[Layout]\nDisplayNames=,\n"
              "LayoutList=us,fr\nUse=true\nOptions=srvrkeys:none\nResetOldOptions=true\n",
              ReadAll(Path()));
    EXPECT_EQ(1, reloads.Await(1));
    kde::restore(saved);
    EXPECT_EQ(before, ReadAll(Path()));
    EXPECT_EQ(2, reloads.Await(2));
}

TEST_F(KxkbrcFile, AFileThatWasNotThereIsRemovedAgain) {
    ReloadCounter reloads(bus_);
    kde::Saved saved;
    ASSERT_TRUE(kde::take_away(&saved));
    // This flag is what tells "no file" from "an empty file" later: both have the same text, but
    // only the first is undone by removing the file.
    EXPECT_FALSE(saved.file_existed);
    EXPECT_EQ("[Layout]\nOptions=srvrkeys:none\nResetOldOptions=true\n", ReadAll(Path()));
    kde::restore(saved);
    EXPECT_FALSE(fs::exists(Path()));
    EXPECT_EQ(2, reloads.Await(2));
}

TEST_F(KxkbrcFile, NothingChangedNoSignal) {
    const std::string before = "[Layout]\nOptions=srvrkeys:none\nResetOldOptions=true\n";
    WriteAll(Path(), before);
    ReloadCounter reloads(bus_);
    kde::Saved saved;
    EXPECT_FALSE(kde::take_away(&saved));
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(before, ReadAll(Path()));
    // Holding what is already held must not make the desktop reload its keyboard layout, so the
    // total stays at 0 and the file keeps its text.
    EXPECT_EQ(0, reloads.Await(0));
}

// ---- GNOME: the bindings in GSettings ----

constexpr const char* kInputSourcesSchemaXml =
    "/usr/share/glib-2.0/schemas/org.gnome.desktop.input-sources.gschema.xml";

// Compiles mutter's binding schema, and GNOME's input sources where installed, into a
// directory of its own.
std::string CompiledSchemaDir() {
    // Never destroyed: the exit handler that removes it runs after static destructors.
    static const std::string* dir = [] {
        auto* d = new std::string(TempDir());
        // Copied out first, because glib-compile-schemas writes its result into the directory it
        // reads, and the system's is not the test's to write to.
        fs::copy_file(kMutterSchemaXml, *d + "/org.gnome.mutter.wayland.gschema.xml");
        // Optional: the tests that need the input sources look for the same file and skip without
        // it.
        if (fs::exists(kInputSourcesSchemaXml)) {
            fs::copy_file(kInputSourcesSchemaXml,
                          *d + "/org.gnome.desktop.input-sources.gschema.xml");
        }
        if (std::system(("glib-compile-schemas " + *d).c_str()) != 0) {
            // An empty name is how a failed compilation reaches the callers, which assert on it in
            // their SetUp.
            d->clear();
        }
        std::atexit([] {
            if (!CompiledSchemaDir().empty()) {
                fs::remove_all(CompiledSchemaDir());
            }
        });
        return d;
    }();
    return *dir;
}

// Gives each test its own keyfile over the compiled schemas, so reads and writes stay away from
// the settings of whoever runs it. settings_ looks at the same backend that Store() hands to the
// code under test, which lets a test play the user beside it.
class GnomeBindings : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kMutterSchemaXml)) {
            GTEST_SKIP() << "mutter-common is not installed";
        }
        const std::string schemas = CompiledSchemaDir();
        ASSERT_FALSE(schemas.empty()) << "glib-compile-schemas failed";
        dir_ = TempDir();
        // No parent source is given, so schemas installed on the machine cannot be found through
        // this one. AMissingSchemaChangesNothing relies on the same arrangement.
        source_ =
            g_settings_schema_source_new_from_directory(schemas.c_str(), nullptr, TRUE, nullptr);
        ASSERT_NE(nullptr, source_);
        UseBackend(nullptr);
    }
    // GoogleTest calls TearDown after a skipped or failed SetUp too, so any of these pointers may
    // still be null.
    void TearDown() override {
        if (settings_) {
            g_object_unref(settings_);
        }
        if (backend_) {
            g_object_unref(backend_);
        }
        if (source_) {
            g_settings_schema_source_unref(source_);
        }
        fs::remove_all(dir_);
    }

    // A keyfile backend in the test's directory, with the administrator's locks when given.
    void UseBackend(const char* locks) {
        if (settings_) {
            g_object_unref(settings_);
        }
        if (backend_) {
            g_object_unref(backend_);
        }
        const std::string file = dir_ + "/keyfile";
        if (!locks) {
            backend_ = g_keyfile_settings_backend_new(file.c_str(), "/", nullptr);
        } else {
            const std::string defaults = dir_ + "/defaults";
            WriteAll(defaults + "/locks", locks);
            // The public constructor has no argument for the directory of defaults and locks, and
            // the type it creates has no public name. A throwaway instance supplies the type, from
            // which a second one is then built by its properties. The locks file is written before
            // that, so that it is there when the backend is built.
            GSettingsBackend* probe = g_keyfile_settings_backend_new(file.c_str(), "/", nullptr);
            const GType type = G_OBJECT_TYPE(probe);
            g_object_unref(probe);
            backend_ = G_SETTINGS_BACKEND(g_object_new(type, "filename", file.c_str(),
                                                       "defaults-dir", defaults.c_str(), nullptr));
        }
        GSettingsSchema* schema = g_settings_schema_source_lookup(source_, gnome::kSchema, FALSE);
        // The settings object holds its own reference to the schema, so the one from the lookup is
        // given back just after.
        settings_ = g_settings_new_full(schema, backend_, nullptr);
        g_settings_schema_unref(schema);
    }
    // Made anew at each call, because UseBackend replaces backend_; a Store from before such a
    // call would name the old one.
    gnome::Store Store() const { return {source_, backend_}; }

    std::string Value(const std::string& key) const {
        GVariant* v = g_settings_get_value(settings_, key.c_str());
        // Printed without type annotations, so an empty list reads "[]" here, while the record,
        // which keeps the type, has "@as []".
        gchar* text = g_variant_print(v, FALSE);
        std::string out = text;
        g_free(text);
        g_variant_unref(v);
        return out;
    }
    bool HasUserValue(const std::string& key) const {
        // Null when the user has set nothing, even though the key still reads as its default. This
        // is how the tests tell a key that was reset from one that had the default written into
        // it.
        GVariant* v = g_settings_get_user_value(settings_, key.c_str());
        if (v) {
            g_variant_unref(v);
        }
        return v != nullptr;
    }
    // GSettings finds the end of the list by a null pointer, so the vector is taken by value and
    // given one. The write fails on a key that is locked.
    void Set(const std::string& key, std::vector<const char*> strv) {
        strv.push_back(nullptr);
        ASSERT_TRUE(g_settings_set_strv(settings_, key.c_str(), strv.data()));
    }

    std::string dir_;
    GSettingsSchemaSource* source_ = nullptr;
    GSettingsBackend* backend_ = nullptr;
    GSettings* settings_ = nullptr;
};

// The binding each key has in mutter's schema. The session number is what follows the fixed part
// of the key: "switch-to-session-12" leaves "12" and gives "['<Primary><Alt>F12']". It is meant
// for the names in binding_keys() and no others.
std::string DefaultOf(const std::string& key) {
    if (key == "restore-shortcuts") {
        return "['<Super>Escape']";
    }
    return "['<Primary><Alt>F" + key.substr(std::strlen("switch-to-session-")) + "']";
}

TEST_F(GnomeBindings, HeldClearsAllThirteenReleasedPutsEachBack) {
    Set("switch-to-session-2", {"<Super>F2", "<Primary><Alt>F2"});
    // A user value equal to the default stays a user value.
    Set("restore-shortcuts", {"<Super>Escape"});
    gnome::Saved saved;
    ASSERT_TRUE(gnome::clear(&saved, Store()));
    // Twelve session keys and restore-shortcuts.
    EXPECT_EQ(13u, saved.bindings.size());
    for (const std::string& key : gnome::binding_keys()) {
        EXPECT_EQ("[]", Value(key)) << key;
    }
    gnome::restore(saved, Store());
    for (const std::string& key : gnome::binding_keys()) {
        if (key == "switch-to-session-2") {
            EXPECT_EQ("['<Super>F2', '<Primary><Alt>F2']", Value(key));
        } else {
            EXPECT_EQ(DefaultOf(key), Value(key)) << key;
        }
        // Two keys had a user value before, one of them equal to its default. Those two must have
        // one again, and the other eleven must be reset: writing the default text into them would
        // look the same when read but would pin them against later changes of the default.
        EXPECT_EQ(key == "switch-to-session-2" || key == "restore-shortcuts", HasUserValue(key))
            << key;
    }
}

TEST_F(GnomeBindings, ChangesMadeMeanwhileBySomeoneElseStay) {
    gnome::Saved saved;
    ASSERT_TRUE(gnome::clear(&saved, Store()));
    EXPECT_EQ(13u, saved.bindings.size());
    // Kept aside to show that a second clear leaves the record as it was. If it recorded the
    // emptied keys afresh, the values from before the hold would be lost.
    const gnome::Saved first = saved;
    Set("switch-to-session-8", {"<Super>8"});
    g_settings_reset(settings_, "switch-to-session-3");
    // Cleared again while held: nothing new to record, nothing recorded twice.
    EXPECT_FALSE(gnome::clear(&saved, Store()));
    EXPECT_EQ(first, saved);
    // Set once more, so that at the restore the key surely holds something other than the empty
    // list that clear wrote. That difference is what marks it as someone's choice, to be left
    // alone.
    Set("switch-to-session-8", {"<Super>8"});
    gnome::restore(saved, Store());
    EXPECT_EQ("['<Super>8']", Value("switch-to-session-8"));
    EXPECT_EQ(DefaultOf("switch-to-session-3"), Value("switch-to-session-3"));
    EXPECT_EQ(DefaultOf("switch-to-session-4"), Value("switch-to-session-4"));
    EXPECT_FALSE(HasUserValue("switch-to-session-4"));
}

TEST_F(GnomeBindings, ALockedKeyIsSkipped) {
    // A lock names the full path: the schema's path followed by the key. The assertion below makes
    // sure that it took effect before anything is concluded from it.
    UseBackend("/org/gnome/mutter/wayland/keybindings/switch-to-session-4\n");
    ASSERT_FALSE(g_settings_is_writable(settings_, "switch-to-session-4"));
    gnome::Saved saved;
    ASSERT_TRUE(gnome::clear(&saved, Store()));
    // Thirteen less the locked one. A key that could not be cleared must stay out of the record,
    // as there is nothing of ours in it to undo.
    EXPECT_EQ(12u, saved.bindings.size());
    for (const gnome::SavedBinding& b : saved.bindings) {
        EXPECT_NE("switch-to-session-4", b.key);
    }
    EXPECT_EQ(DefaultOf("switch-to-session-4"), Value("switch-to-session-4"));
    EXPECT_EQ("[]", Value("switch-to-session-5"));
    gnome::restore(saved, Store());
    EXPECT_EQ(DefaultOf("switch-to-session-5"), Value("switch-to-session-5"));
}

TEST_F(GnomeBindings, AMissingSchemaChangesNothing) {
    // Schemas, but not mutter's.
    const std::string empty = dir_ + "/other-schemas";
    WriteAll(empty + "/org.example.other.gschema.xml",
             "<schemalist><schema id=\"org.example.other\" path=\"/org/example/other/\">"
             "<key name=\"k\" type=\"b\"><default>true</default></key></schema></schemalist>\n");
    ASSERT_EQ(0, std::system(("glib-compile-schemas " + empty).c_str()));
    GSettingsSchemaSource* none =
        g_settings_schema_source_new_from_directory(empty.c_str(), nullptr, TRUE, nullptr);
    ASSERT_NE(nullptr, none);
    // Another source over the same backend, so a stray write would still show up in this test's
    // keyfile.
    const gnome::Store store{none, backend_};
    EXPECT_FALSE(gnome::schema_installed(store));
    gnome::Saved saved;
    EXPECT_FALSE(gnome::clear(&saved, store));
    EXPECT_TRUE(saved.empty());
    // Filled in by hand, since clear recorded nothing: restore now has work to do and must find
    // out for itself that the schema is gone. Creating a GSettings for a schema that is not there
    // would abort the process.
    saved.bindings.push_back({"switch-to-session-1", true, ""});
    gnome::restore(saved, store); // nothing to restore into: quietly nothing
    g_settings_schema_source_unref(none);
    EXPECT_EQ(DefaultOf("switch-to-session-1"), Value("switch-to-session-1"));
    // The backend creates its file at the first write, so its absence shows that not even a
    // default was written.
    EXPECT_FALSE(fs::exists(dir_ + "/keyfile"));
}

// ---- GNOME: the keymap option for Xwayland, and the grab rules ----

class GnomeKeyboardOptions : public GnomeBindings {
  protected:
    void SetUp() override {
        GnomeBindings::SetUp();
        // A skip inside the base SetUp returns from that function only, so it has to be asked for
        // here before the missing sources are used.
        if (IsSkipped()) {
            return;
        }
        if (!fs::exists(kInputSourcesSchemaXml)) {
            GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
        }
        input_ = Open(gnome::kInputSourcesSchema);
        mutter_ = Open("org.gnome.mutter.wayland");
    }
    // Null after a skip, hence the test. These go before the base releases the backend they share
    // with settings_.
    void TearDown() override {
        for (GSettings* g : {input_, mutter_}) {
            if (g) {
                g_object_unref(g);
            }
        }
        GnomeBindings::TearDown();
    }
    // Opens a further schema over the same source and backend, so all the objects of a test see
    // one keyfile. The lookup gives null for an unknown id, and a GSettings cannot be built from
    // that.
    GSettings* Open(const char* id) {
        GSettingsSchema* schema = g_settings_schema_source_lookup(source_, id, FALSE);
        EXPECT_NE(nullptr, schema) << id;
        if (!schema) {
            return nullptr;
        }
        GSettings* g = g_settings_new_full(schema, backend_, nullptr);
        g_settings_schema_unref(schema);
        return g;
    }
    static void SetList(GSettings* g, const char* key, std::vector<const char*> strv) {
        strv.push_back(nullptr);
        ASSERT_TRUE(g_settings_set_strv(g, key, strv.data()));
    }
    static std::string Text(GSettings* g, const char* key) {
        GVariant* v = g_settings_get_value(g, key);
        gchar* text = g_variant_print(v, FALSE);
        std::string out = text;
        g_free(text);
        g_variant_unref(v);
        return out;
    }
    static bool UserValue(GSettings* g, const char* key) {
        GVariant* v = g_settings_get_user_value(g, key);
        if (v) {
            g_variant_unref(v);
        }
        return v != nullptr;
    }

    GSettings* input_ = nullptr;
    GSettings* mutter_ = nullptr;
};

// Added beside the user's options while held, and only it taken out again: whatever someone
// else changed meanwhile stays, and a list that had no user value has none again.
TEST_F(GnomeKeyboardOptions, AddedWhileHeldAndOnlyItTakenOut) {
    // The list before the hold, the options someone puts in during it, and what should be read
    // while held and afterwards. The last field tells an empty list the user had set from no user
    // value at all, which the text "[]" cannot.
    struct Case {
        const char* name;
        std::optional<std::vector<const char*>> before; // none: no user value
        std::vector<const char*> meanwhile_added;
        const char* held;
        const char* after;
        bool user_value_after;
    } cases[] = {
        {"default", std::nullopt, {}, "['srvrkeys:none']", "[]", false},
        {"user's options",
         std::vector<const char*>{"caps:ctrl_modifier"},
         {},
         "['caps:ctrl_modifier', 'srvrkeys:none']",
         "['caps:ctrl_modifier']",
         true},
        {"user's empty list", std::vector<const char*>{}, {}, "['srvrkeys:none']", "[]", true},
        {"another option meanwhile",
         std::nullopt,
         {"compose:ralt"},
         "['srvrkeys:none']",
         "['compose:ralt']",
         true},
    };
    for (const Case& c : cases) {
        // Each case starts without a user value, whatever the one before it left in the keyfile.
        g_settings_reset(input_, "xkb-options");
        if (c.before) {
            SetList(input_, "xkb-options", *c.before);
        }
        gnome::Saved saved;
        ASSERT_TRUE(gnome::add_xkb_option(&saved, Store())) << c.name;
        EXPECT_EQ(c.held, Text(input_, "xkb-options")) << c.name;
        // Also a check on the record: the second call runs on the same one, and the restore below
        // must still lead back to the state before the first.
        EXPECT_FALSE(gnome::add_xkb_option(&saved, Store())) << c.name << ": added twice";
        if (!c.meanwhile_added.empty()) {
            std::vector<const char*> now = {"srvrkeys:none"};
            // The new options go in front, giving ['compose:ralt', 'srvrkeys:none']. After ours is
            // taken out something is left, so the list stays a user value although there was none
            // before. In the first case nothing is left, and the key is reset.
            now.insert(now.begin(), c.meanwhile_added.begin(), c.meanwhile_added.end());
            SetList(input_, "xkb-options", now);
        }
        gnome::restore(saved, Store());
        EXPECT_EQ(c.after, Text(input_, "xkb-options")) << c.name;
        EXPECT_EQ(c.user_value_after, UserValue(input_, "xkb-options")) << c.name;
    }
}

TEST_F(GnomeKeyboardOptions, AlreadyOffOrTakenOutMeanwhileIsLeftAlone) {
    SetList(input_, "xkb-options", {"srvrkeys:none", "caps:none"});
    gnome::Saved saved;
    // The option was there before the program came, so it is not the program's to remove. The
    // empty record makes the restore that follows leave the list as it is, order included.
    EXPECT_FALSE(gnome::add_xkb_option(&saved, Store()));
    EXPECT_TRUE(saved.empty());
    gnome::restore(saved, Store());
    EXPECT_EQ("['srvrkeys:none', 'caps:none']", Text(input_, "xkb-options"));

    SetList(input_, "xkb-options", {"caps:none"});
    ASSERT_TRUE(gnome::add_xkb_option(&saved, Store()));
    // The list is chosen without our option, so there is nothing to take out, and caps:none must
    // not come back from the record either.
    SetList(input_, "xkb-options", {"lv3:ralt_switch"}); // the user chose anew meanwhile
    gnome::restore(saved, Store());
    EXPECT_EQ("['lv3:ralt_switch']", Text(input_, "xkb-options"));
}

TEST_F(GnomeKeyboardOptions, OnlyADenyRuleThatMatchesRefusesTheGrab) {
    // A rule refuses only when it starts with "!" and the rest matches the name, where "*" stands
    // for any text: "!bonk*" matches bonkaboo. A plain name is no refusal, and a refusal for
    // another program does not count.
    const struct {
        std::vector<const char*> rules;
        bool denied;
    } cases[] = {
        {{}, false},
        {{"bonkaboo"}, false},
        {{"!Xephyr", "!vinagre"}, false},
        {{"!bonkaboo"}, true},
        {{"gnome-boxes", "!bonk*"}, true},
        {{"!*"}, true},
    };
    for (const auto& c : cases) {
        SetList(mutter_, "xwayland-grab-access-rules", c.rules);
        EXPECT_EQ(c.denied, gnome::xwayland_grab_denied(gnome::kAppName, Store()))
            << Text(mutter_, "xwayland-grab-access-rules");
    }
}

// ---- GNOME: the shortcut-inhibition permission in the portal's permission store ----

constexpr const char* kPermissionStore = "/usr/libexec/xdg-permission-store";

// A session bus of its own, where the real permission store is started on demand and keeps
// its tables in the given directory. Without the store's service: a bus without it.
struct StoreBus {
    void Start(const std::string& dir) {
        data_home = dir + "/data";
        fs::create_directories(data_home);
        fs::create_directories(dir + "/services");
        // The bus starts in either case. Without the store's program there is no service file, and
        // calls to the store then find nobody.
        if (fs::exists(kPermissionStore)) {
            WriteAll(dir + "/services/store.service",
                     "[D-BUS Service]\nName=org.freedesktop.impl.portal.PermissionStore\n"
                     "Exec=" +
                         std::string(kPermissionStore) + "\n");
        }
        // A configuration of its own in place of the standard session one, so that the services
        // directory written above is the only one the daemon can start programs from. The policy
        // lets any client own names and send to others, which the store and the tests need.
        WriteAll(dir + "/bus.conf",
                 "<busconfig><type>session</type><listen>unix:path=" + dir +
                     "/bus</listen><auth>EXTERNAL</auth><servicedir>" + dir +
                     "/services</servicedir><policy context=\"default\"><allow "
                     "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        // A bare environment, inherited by what the bus starts. It keeps the real session's
        // addresses away from the store, and the data directory in it is the mark by which Started
        // finds those processes again.
        std::vector<std::string> env = {"XDG_DATA_HOME=" + dir + "/data", "PATH=/usr/bin:/bin",
                                        "HOME=" + dir};
        std::vector<char*> envp;
        for (std::string& e : env) {
            // These point into the strings of env, which therefore must not change between here
            // and the spawn.
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const std::string config = "--config-file=" + dir + "/bus.conf";
        const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", nullptr};
        ASSERT_EQ(0, posix_spawnp(&pid, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv),
                                  envp.data()));
        // This daemon is not asked to print its address. The socket's file appearing shows that it
        // listens; if it does not within five seconds, the connection below fails and says why.
        Eventually([&] { return fs::exists(dir + "/bus"); }, std::chrono::seconds(5));
        address = "unix:path=" + dir + "/bus";
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(nullptr, connection) << (error ? error->message : "?");
    }
    // May be called more than once, as both handles are cleared. StoreBus has no destructor that
    // does it, so whoever calls Start also has to call this, and before the directory is removed.
    void Stop() {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            connection = nullptr;
        }
        if (pid > 0) {
            // The store ends when its bus does: its files go only once it has.
            const std::vector<pid_t> started = Started();
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
            for (pid_t p : started) {
                EXPECT_TRUE(Gone(p)) << "the bus's process " << p << " outlived it";
            }
        }
    }
    // What the bus started (the store): not its children, which leave it at once, but the
    // processes that inherited its environment, with the data home of this bus alone.
    std::vector<pid_t> Started() const {
        std::vector<pid_t> found;
        // The length is given because the text begins with a zero byte, where a plain C string
        // would end: 1 + 13 + 1 = 15 characters. Zero bytes on both sides make the match cover a
        // whole entry, so a directory whose name merely begins like this one is not taken for it.
        const std::string mark = std::string("\0XDG_DATA_HOME=", 15) + data_home + '\0';
        DIR* proc = opendir("/proc");
        while (dirent* entry = proc ? readdir(proc) : nullptr) {
            // Names that are not numbers give 0 and are passed over.
            const pid_t p = static_cast<pid_t>(std::atol(entry->d_name));
            if (p > 0 && p != pid &&
                ('\0' + ReadAll("/proc/" + std::to_string(p) + "/environ")).find(mark) !=
                    std::string::npos) {
                found.push_back(p);
            }
        }
        if (proc) {
            closedir(proc);
        }
        return found;
    }
    std::string address, data_home;
    pid_t pid = -1;
    GDBusConnection* connection = nullptr;
};

// A bus and a store for each test, so no entry passes from one to another. bus_ is borrowed from
// store_, which closes it in Stop.
class PermissionStoreBus : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = TempDir();
        store_.Start(dir_);
        bus_ = store_.connection;
    }
    void TearDown() override {
        store_.Stop();
        fs::remove_all(dir_);
    }
    void RequireStore() {
        if (!fs::exists(kPermissionStore)) {
            GTEST_SKIP() << "xdg-desktop-portal (the permission store) is not installed";
        }
    }
    // Someone else's answer, written straight into the store.
    void Set(const std::string& app, std::vector<const char*> value) {
        value.push_back(nullptr);
        GVariant* r = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.impl.portal.PermissionStore",
            "/org/freedesktop/impl/portal/PermissionStore",
            "org.freedesktop.impl.portal.PermissionStore", "SetPermission",
            g_variant_new("(sbss^as)", "gnome", TRUE, "shortcuts-inhibitor", app.c_str(),
                          value.data()),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ASSERT_NE(nullptr, r);
        g_variant_unref(r);
    }
    std::optional<std::vector<std::string>> Entry(const std::string& app) {
        return gnome::inhibition_permission(app, bus_);
    }

    std::string dir_;
    StoreBus store_;
    GDBusConnection* bus_ = nullptr;
};

using Value = std::optional<std::vector<std::string>>;

TEST_F(PermissionStoreBus, GrantedWhileHeldThenPutBackAsItWas) {
    RequireStore();
    const Value granted = std::vector<std::string>{"GRANTED"};
    struct Case {
        const char* name;
        Value before;
        gnome::Grant want;
    } cases[] = {
        {"no entry", std::nullopt, gnome::Grant::added},
        {"denied before", std::vector<std::string>{"DENIED"}, gnome::Grant::added},
        {"granted before", granted, gnome::Grant::already_granted},
    };
    // The program's own id, the only one a state file may name. The store starts empty, and
    // each case leaves the entry as it found it, so the next one sets its own start.
    const std::string app = gnome::desktop_file_id();
    for (const Case& c : cases) {
        Set("other.desktop", {"DENIED"}); // another application's entry is never touched
        if (c.before) {
            std::vector<const char*> v;
            for (const std::string& s : *c.before) {
                v.push_back(s.c_str());
            }
            Set(app, v);
        }
        gnome::SavedPermission saved;
        EXPECT_EQ(c.want, gnome::grant_inhibition(app, &saved, bus_)) << c.name;
        EXPECT_EQ(granted, Entry(app)) << c.name;
        // A grant that was there before belongs to the user, so nothing is recorded and the
        // restore leaves it standing.
        EXPECT_EQ(c.want == gnome::Grant::added, !saved.empty()) << c.name;
        // Recorded in the state file and read back, as the watchdog and the next run see it.
        escapes::State state, read;
        state.pid = 1;
        state.settings.permission = saved;
        ASSERT_TRUE(escapes::parse_state(escapes::format_state(state), &read)) << c.name;
        EXPECT_EQ(state, read) << c.name;
        // Restored from what was read back, not from the object that grant_inhibition filled in,
        // so a loss in the file format would show in the entry.
        gnome::restore_inhibition(read.settings.permission, bus_);
        // With no entry before, the entry must be gone again, not left behind with an empty list.
        EXPECT_EQ(c.before, Entry(app)) << c.name;
        EXPECT_EQ(Value(std::vector<std::string>{"DENIED"}), Entry("other.desktop"));
    }
}

TEST_F(PermissionStoreBus, AnAnswerGivenMeanwhileStays) {
    RequireStore();
    gnome::SavedPermission saved;
    ASSERT_EQ(gnome::Grant::added, gnome::grant_inhibition("bonkaboo.desktop", &saved, bus_));
    // The record says there was no entry, so a restore that looked at the record alone would
    // delete this one. It has to see that the entry no longer holds the grant.
    Set("bonkaboo.desktop", {"DENIED"});
    gnome::restore_inhibition(saved, bus_);
    EXPECT_EQ(Value(std::vector<std::string>{"DENIED"}), Entry("bonkaboo.desktop"));
}

TEST_F(PermissionStoreBus, NoStoreOnTheBusNothingHappens) {
    if (fs::exists(dir_ + "/services/store.service")) {
        fs::remove(dir_ + "/services/store.service");
        // The daemon has already read its services directory; told to read it again, it no longer
        // offers to start the store.
        GVariant* r = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReloadConfig", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) {
            g_variant_unref(r);
        }
    }
    gnome::SavedPermission saved;
    EXPECT_EQ(gnome::Grant::no_store, gnome::grant_inhibition("bonkaboo.desktop", &saved, bus_));
    EXPECT_TRUE(saved.empty());
    EXPECT_FALSE(Entry("bonkaboo.desktop").has_value());
    // Filled in by hand, as nothing was granted: an empty record would have given the restore
    // nothing to try.
    saved.app = "bonkaboo.desktop";
    gnome::restore_inhibition(saved, bus_); // quietly nothing
}

// ---- GNOME through the whole hold, in processes of their own ----

// The child side: this test binary started again with the desktop's environment. It holds
// the keyboard (and the X keymap, when it is given a display) and reports on descriptor 3, then
// releases or waits to be killed.
TEST(DesktopChild, DISABLED_Hold) {
    const char* role = std::getenv("BONKABOO_TEST_CHILD");
    if (!role) {
        GTEST_SKIP() << "started by the desktop-settings tests only";
    }
    const bool held = escapes::take_away(nullptr, std::getenv("DISPLAY") != nullptr);
    // The newline ends the parent's read, which cannot wait for the end of the file while this
    // process lives on.
    const std::string report = held ? "held\n" : "not held\n";
    if (write(3, report.data(), report.size()) < 0) {
        _exit(3);
    }
    if (std::strcmp(role, "release") == 0) {
        escapes::give_back();
        // Ends without exit handlers or GoogleTest's own finish, so what the parent finds undone
        // was undone by give_back.
        _exit(0);
    }
    // pause returns when a signal handler has run, so it is called again; this process should end
    // by a signal and in no other way.
    for (;;) {
        pause();
    }
}

// Runs the whole hold in child processes whose settings, state and bus all lie in one directory.
// Start gives the child its environment and waits for its report, the test ends it in some way,
// and the keyfile, the state file and the X keymap are then read from outside.
class WaylandSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kMutterSchemaXml)) {
            GTEST_SKIP() << "mutter-common is not installed";
        }
        schemas_ = CompiledSchemaDir();
        ASSERT_FALSE(schemas_.empty());
        dir_ = TempDir();
        fs::create_directories(dir_ + "/data");
    }
    void TearDown() override {
        // Holds children not yet reaped, such as those of a test that stopped at an assertion.
        // SIGKILL also ends one that is stopped.
        for (pid_t p : started_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        xvfb_.Stop();
        fs::remove_all(dir_);
    }

    // A private X server for the children, as Xwayland is beside GNOME.
    bool StartX() { return xvfb_.Start("640x480x24"); }
    // The server's keymap as text, compared whole before and after. It is empty when xkbcomp
    // cannot read it, so a test has to rule that out before comparing.
    std::string Keymap() const {
        return Shell("xkbcomp -xkb " + xvfb_.display() + " - 2>/dev/null");
    }

    // Where GLib's keyfile backend keeps its file under XDG_CONFIG_HOME. Start sets that variable,
    // and the one for the state file below, to match these two paths.
    std::string Keyfile() const { return dir_ + "/config/glib-2.0/settings/keyfile"; }
    std::string StateFile() const { return dir_ + "/state/bonkaboo/desktop-state"; }

    // Starts the child in the GNOME session's environment and returns its first report.
    pid_t Start(const char* role, std::string* report, bool with_schema = true,
                const char* desktop_name = "GNOME") {
        // Gathered in a map, so a variable set below replaces the inherited one and does not
        // appear a second time.
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            // Split at the first "=", as a value may contain more of them.
            env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
        }
        // The display of whoever runs the tests must not reach the child, which takes a display in
        // its environment as leave to change that server's keymap.
        env.erase("DISPLAY");
        if (!xvfb_.display().empty()) {
            env["DISPLAY"] = xvfb_.display();
        }
        env["BONKABOO_TEST_CHILD"] = role;
        // A SIGSEGV the test sends must end the child as the signal: under the sanitizer, its
        // own handler would take the fault for a memory error and exit instead.
        env["ASAN_OPTIONS"] +=
            (env["ASAN_OPTIONS"].empty() ? "" : ":") + std::string("handle_segv=0");
        env["WAYLAND_DISPLAY"] = "bonkaboo-test";
        env["XDG_CURRENT_DESKTOP"] = desktop_name;
        env["GSETTINGS_BACKEND"] = "keyfile";
        env["GSETTINGS_SCHEMA_DIR"] = with_schema ? schemas_ : dir_ + "/data";
        env["XDG_DATA_DIRS"] = dir_ + "/data"; // no schemas installed on this machine
        env["XDG_CONFIG_HOME"] = dir_ + "/config";
        env["XDG_STATE_HOME"] = dir_ + "/state";
        // An address where nothing listens, instead of no address: without one, GIO would look for
        // the session bus elsewhere and might find the real one.
        env["DBUS_SESSION_BUS_ADDRESS"] =
            bus_address_.empty() ? "unix:path=" + dir_ + "/no-bus" : bus_address_;
        std::vector<std::string> strings;
        for (const auto& [k, v] : env) {
            strings.push_back(k + "=" + v);
        }
        // A second pass, once all the strings are in place: adding to the vector may move them,
        // and pointers taken earlier would then be stale.
        std::vector<char*> envp;
        for (std::string& s : strings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);

        int report_pipe[2];
        if (pipe(report_pipe) != 0) {
            return -1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, report_pipe[1], 3);
        // The child is this same test program, so its own test output would otherwise mix with
        // ours.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        // readlink does not end its text, so one byte was held back for the zero. On failure the
        // path is empty, the spawn fails and -1 is returned.
        self[n > 0 ? n : 0] = 0;
        const char* argv[] = {self, "--gtest_also_run_disabled_tests",
                              "--gtest_filter=DesktopChild.DISABLED_Hold", nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(argv), envp.data()) !=
            0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Closed so that a child that dies before reporting brings the read to end of file. The
        // report is then empty, and the comparison with "held" fails in place of a hang.
        close(report_pipe[1]);
        report->clear();
        char c;
        while (read(report_pipe[0], &c, 1) == 1 && c != '\n') {
            *report += c;
        }
        close(report_pipe[0]);
        if (pid > 0) {
            started_.push_back(pid);
        }
        return pid;
    }
    int Wait(pid_t pid) {
        int status = -1;
        waitpid(pid, &status, 0);
        // Once reaped, a pid may be given to another process, so TearDown must no longer find it
        // here. The raw wait status is returned: 0 means an exit with code 0, and a death by
        // signal is read with the W macros.
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        return status;
    }
    void Kill(pid_t pid) {
        kill(pid, SIGKILL);
        Wait(pid);
    }
    // The watchdog removes the state file once it has put everything back.
    bool WatchdogFinished() const {
        return Eventually([&] { return !fs::exists(StateFile()); }, std::chrono::seconds(10));
    }

    // The values of the binding group as the keyfile holds them: absent keys are defaults.
    std::map<std::string, std::string> Bindings() const {
        std::map<std::string, std::string> out;
        std::istringstream in(ReadAll(Keyfile()));
        std::string line;
        bool in_group = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '[') {
                // Only the lines between this header and the next one count, as the keyfile holds
                // the other schemas' groups too.
                in_group = line == "[org/gnome/mutter/wayland/keybindings]";
            } else if (in_group && line.find('=') != std::string::npos) {
                out[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
            }
        }
        return out;
    }
    bool AllCleared() const {
        const auto b = Bindings();
        for (const std::string& key : gnome::binding_keys()) {
            // An absent key counts as not cleared, because it then has its default, which is an
            // active shortcut.
            if (!b.count(key) || b.at(key) != "[]") {
                return false;
            }
        }
        return true;
    }
    // Only the user's one value, everything else at its default.
    void ExpectAsBefore() const {
        const auto b = Bindings();
        // The size matters as much as the value: keys that had been at their default must be gone
        // from the file, not written out with the default's text.
        EXPECT_EQ(1u, b.size());
        EXPECT_EQ("['<Super>F2']",
                  b.count("switch-to-session-2") ? b.at("switch-to-session-2") : "(default)");
    }
    // Writes the whole keyfile anew, so a test that loops begins each round without remains of the
    // last.
    void UserValueBefore() {
        WriteAll(Keyfile(), "[org/gnome/mutter/wayland/keybindings]\n"
                            "switch-to-session-2=['<Super>F2']\n");
    }

    std::string schemas_, dir_;
    std::string bus_address_; // the children's session bus; none when empty
    XServer xvfb_;            // the children's X display, when started
    std::vector<pid_t> started_;
};

TEST_F(WaylandSession, TheWatchdogRestoresAfterSigkill) {
    UserValueBefore();
    std::string report;
    pid_t child = Start("wait", &report);
    ASSERT_GT(child, 0);
    ASSERT_EQ("held", report);
    // Checked while the child still holds; otherwise a child that had changed nothing would pass
    // the rest of the test.
    EXPECT_TRUE(AllCleared()) << ReadAll(Keyfile());
    EXPECT_TRUE(fs::exists(StateFile()));
    // SIGKILL cannot be caught, so whatever is restored after this is not the child's own doing.
    Kill(child);
    EXPECT_TRUE(WatchdogFinished()) << "the watchdog did not finish";
    ExpectAsBefore();
}

// The grant the program gave itself in the permission store is taken back by the watchdog.
TEST_F(WaylandSession, TheWatchdogTakesThePermissionBackAfterSigkill) {
    if (!fs::exists(kPermissionStore)) {
        GTEST_SKIP() << "xdg-desktop-portal (the permission store) is not installed";
    }
    StoreBus store;
    // A directory apart from the children's own data and configuration, though TearDown removes it
    // with them.
    fs::create_directories(dir_ + "/bus");
    store.Start(dir_ + "/bus");
    // Set before Start, which reads it when it builds the child's environment.
    bus_address_ = store.address;
    const std::string app = gnome::desktop_file_id();
    std::string report;
    pid_t child = Start("wait", &report);
    ASSERT_GT(child, 0);
    ASSERT_EQ("held", report);
    EXPECT_EQ(std::optional(std::vector<std::string>{"GRANTED"}),
              gnome::inhibition_permission(app, store.connection));
    Kill(child);
    EXPECT_TRUE(WatchdogFinished()) << "the watchdog did not finish";
    // The store began empty, so being put back means having no entry.
    EXPECT_FALSE(gnome::inhibition_permission(app, store.connection).has_value())
        << "the grant outlived the program";
    // Before TearDown removes the directory in which the store keeps its files.
    store.Stop();
}

TEST_F(WaylandSession, ARunThatDiedWithItsWatchdogIsRepairedByTheNext) {
    UserValueBefore();
    std::string report;
    pid_t child = Start("wait", &report);
    ASSERT_EQ("held", report);
    const std::vector<pid_t> watchdogs = ChildrenOf(child);
    ASSERT_EQ(1u, watchdogs.size());
    // A logout ends both at once. Stopped, the child cannot start a new watchdog meanwhile.
    kill(child, SIGSTOP);
    kill(watchdogs[0], SIGKILL);
    ASSERT_TRUE(Gone(watchdogs[0]));
    Kill(child);
    ASSERT_TRUE(AllCleared()) << "nothing was left to repair";
    ASSERT_TRUE(fs::exists(StateFile()));

    // This run has to repair first, then make and release a hold of its own. Had it taken the
    // emptied bindings for the user's, its release would put back empty lists and the comparison
    // below would fail.
    pid_t next = Start("release", &report);
    EXPECT_EQ("held", report);
    EXPECT_EQ(0, Wait(next));
    ExpectAsBefore();
    EXPECT_FALSE(fs::exists(StateFile()));
}

// A second start beside a running one (a double click on the menu entry) must not take the
// state file for a dead run's: what the first still holds stays held, and the file stays its.
TEST_F(WaylandSession, ASecondStartBesideARunningOneLeavesTheFirstsHoldAlone) {
    UserValueBefore();
    std::string report;
    pid_t first = Start("wait", &report);
    ASSERT_EQ("held", report);
    // The whole text is kept for comparison, so even a rewrite with other contents would be
    // noticed.
    const std::string file = ReadAll(StateFile());
    ASSERT_FALSE(file.empty());

    // This one also releases, which is the harder case: leaving must not undo what it did not do
    // itself.
    pid_t second = Start("release", &report);
    EXPECT_EQ("held", report);
    EXPECT_EQ(0, Wait(second));
    EXPECT_TRUE(AllCleared()) << "the second start put back what the first holds: "
                              << ReadAll(Keyfile());
    EXPECT_EQ(file, ReadAll(StateFile())) << "the first run's record was lost";

    // The first run's watchdog must still be able to restore from the record after the second has
    // come and gone.
    Kill(first);
    EXPECT_TRUE(WatchdogFinished()) << "the watchdog did not finish";
    ExpectAsBefore();
}

// With the watchdog gone, a fault or an end request that the program does not come to has the
// program's own restorer put back everything: GNOME's bindings and the X keymap. The state
// file goes only once all of it is back: where the keymap cannot be put back (the X server
// does not answer), the file stays for the next start to repair from.
TEST_F(WaylandSession, WithTheWatchdogGoneASignalPutsBackBindingsAndKeymap) {
    if (!StartX()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    // Taken before any child runs; each round must end with the keymap equal to this.
    const std::string keymap = Keymap();
    ASSERT_FALSE(keymap.empty());
    const struct {
        int sig;
        bool server_answers;
    } cases[] = {{SIGSEGV, true}, {SIGABRT, true}, {SIGTERM, true}, {SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) +
                     (c.server_answers ? "" : ", the X server not answering"));
        UserValueBefore();
        std::string report;
        pid_t child = Start("wait", &report);
        ASSERT_EQ("held", report);
        ASSERT_TRUE(AllCleared()) << ReadAll(Keyfile());
        // Shows that there is a keymap change to undo, without which the comparison at the end
        // would prove nothing.
        ASSERT_NE(keymap, Keymap()) << "the console keys were not taken out";
        const std::vector<pid_t> watchdogs = ChildrenOf(child);
        ASSERT_EQ(1u, watchdogs.size());
        // Stopped, the child cannot start a new watchdog before the signal arrives.
        kill(child, SIGSTOP);
        kill(watchdogs[0], SIGKILL);
        ASSERT_TRUE(Gone(watchdogs[0]));
        if (!c.server_answers) {
            // A stopped server keeps its connections open but answers nothing, so the child's
            // restorer meets silence and not an error.
            kill(xvfb_.pid(), SIGSTOP);
        }
        // Sent while the child is stopped, the signal waits and is delivered when SIGCONT wakes
        // it. The child thus has no time in between to notice its lost watchdog.
        kill(child, c.sig);
        kill(child, SIGCONT);
        const int status = Wait(child);
        // The restorer must not swallow the signal: whoever waits for the program should still see
        // that it died, and of what.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        if (c.server_answers) {
            ExpectAsBefore();
            EXPECT_EQ(keymap, Keymap()) << "the keymap was not put back";
            EXPECT_FALSE(fs::exists(StateFile()));
            continue;
        }
        EXPECT_TRUE(fs::exists(StateFile())) << "the record went before the keymap was back";
        // The server runs again before the next start, which needs it to put the keymap back.
        kill(xvfb_.pid(), SIGCONT);
        pid_t next = Start("release", &report);
        EXPECT_EQ("held", report);
        EXPECT_EQ(0, Wait(next));
        ExpectAsBefore();
        EXPECT_EQ(keymap, Keymap()) << "the next start did not repair the keymap";
        EXPECT_FALSE(fs::exists(StateFile()));
    }
}

TEST_F(WaylandSession, WithoutTheSchemaNothingIsChangedAndNothingAborts) {
    std::string report;
    pid_t child = Start("release", &report, /*with_schema=*/false);
    EXPECT_EQ("held", report) << "a GNOME Wayland session is held even without the bindings";
    EXPECT_EQ(0, Wait(child));
    // With nothing changed there is nothing to record, so neither the keyfile nor a state file may
    // appear.
    EXPECT_FALSE(fs::exists(Keyfile()));
    EXPECT_FALSE(fs::exists(StateFile()));
}

// The same watchdog puts KDE's file back; without a session bus there is just no reload.
TEST_F(WaylandSession, OnKdeTheWatchdogRestoresKxkbrcAfterSigkill) {
    const std::string kxkbrc = dir_ + "/config/kxkbrc";
    const std::string before = "[Layout]\nLayoutList=de\nOptions=caps:none\n";
    WriteAll(kxkbrc, before);
    std::string report;
    pid_t child = Start("wait", &report, true, "KDE");
    ASSERT_EQ("held", report);
    // The file had no ResetOldOptions, so caps:none was not in effect: it gives way to our option
    // and comes back with the restore.
    EXPECT_EQ("[Layout]\nLayoutList=de\nOptions=srvrkeys:none\nResetOldOptions=true\n",
              ReadAll(kxkbrc));
    EXPECT_FALSE(fs::exists(Keyfile())) << "GNOME's bindings are not KDE's";
    Kill(child);
    EXPECT_TRUE(WatchdogFinished()) << "the watchdog did not finish";
    // The added reset line is gone as well and the text is the user's again, byte for byte,
    // although the child has no session bus to send a reload on.
    EXPECT_EQ(before, ReadAll(kxkbrc));
}

} // namespace
