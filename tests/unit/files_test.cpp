// The layer's one file helper: the home, folders, bounded reads, atomic writes and links, and
// the callers that find their files through it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "advapi32/hive_file.h"
#include "common/files.h"
#include "drivers/escapes/kde_keys.h"
#include "drivers/escapes/state.h"
#include "support/child.h"
#include "testing/registry_seam.h"
#include "testing/seam.h"

namespace {

namespace files = posix::files;
using files::Read;
using files::Write;

// Sets environment variables for a scope (a null value unsets one), then puts them back.
class Env {
  public:
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            it->second ? setenv(it->first.c_str(), it->second->c_str(), 1)
                       : unsetenv(it->first.c_str());
        }
    }
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        value ? setenv(name, value, 1) : unsetenv(name);
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string PasswordHome() {
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Every file the layer keeps under the home is found from the same home, and a relative or
// empty $HOME is never used: it would name a folder under wherever the program was started.
TEST(FilesHome, OneRuleForEveryFileUnderTheHome) {
    const std::string passwd_home = PasswordHome();
    ASSERT_EQ('/', passwd_home.at(0)) << "the test needs an absolute home in the password database";
    const struct {
        const char* home; // null: unset
        std::string want;
    } cases[] = {
        {"/home/kid", "/home/kid"}, {"relative/home", passwd_home}, {"./kid", passwd_home},
        {"", passwd_home},          {nullptr, passwd_home},
    };
    Env env;
    for (const char* name :
         {"BONKABOO_PREFIX", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
        env.Set(name, nullptr);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home ? std::string("HOME=\"") + c.home + "\"" : "HOME unset");
        Env home;
        home.Set("HOME", c.home);
        EXPECT_EQ(c.want, files::home());
        std::string dir, file;
        ASSERT_TRUE(posix::reg::hive_location(posix::reg::HiveId::Machine, dir, file));
        EXPECT_EQ(c.want + "/.local/share/bonkaboo", dir) << "the hive";
        EXPECT_EQ(c.want + "/.local/state/bonkaboo/desktop-state",
                  posix::escapes::state_file_path())
            << "the desktop state file";
        EXPECT_EQ(c.want + "/.config/kxkbrc", posix::escapes::kde::kxkbrc_path()) << "kxkbrc";
    }
}

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam::Reset();
        char buf[PATH_MAX];
        ASSERT_NE(nullptr, realpath(seam::MakeTempDir().c_str(), buf));
        dir_ = buf; // as the system names it, for comparing followed links
        old_umask_ = umask(022);
    }
    void TearDown() override {
        umask(old_umask_);
        seam::ClearFailures();
        seam::RemoveTree(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    mode_t ModeOf(const std::string& path) const {
        struct stat st {};
        EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
        return st.st_mode & 07777;
    }

    std::string dir_;
    mode_t old_umask_ = 0;
};

// New folders get the mode asked for (less the umask), folders already there keep theirs, and
// a file in the way is an error.
TEST_F(FilesTest, MakeDirsWithAMode) {
    ASSERT_TRUE(files::make_dirs(Path("a/b/c"), 0700));
    for (const char* d : {"a", "a/b", "a/b/c"}) {
        EXPECT_EQ(0700u, ModeOf(Path(d))) << d;
    }
    ASSERT_TRUE(files::make_dirs(Path("a/b/c/d/"), 0777));
    EXPECT_EQ(0755u, ModeOf(Path("a/b/c/d"))) << "0777 less the umask";
    EXPECT_EQ(0700u, ModeOf(Path("a/b"))) << "an existing folder was changed";
    EXPECT_TRUE(files::make_dirs(Path("a/b"), 0777));

    seam::WriteFile(Path("file"), "x");
    errno = 0;
    EXPECT_FALSE(files::make_dirs(Path("file"), 0700));
    EXPECT_EQ(ENOTDIR, errno);
    EXPECT_FALSE(files::make_dirs(Path("file/below"), 0700));
    EXPECT_EQ(ENOTDIR, errno);
}

TEST_F(FilesTest, ReadsAreBoundedAndRefuseWhatTheyMust) {
    seam::WriteFile(Path("ten"), "0123456789");
    seam::WriteFile(Path("shared"), "shared");
    ASSERT_EQ(0, chmod(Path("shared").c_str(), 0664));
    ASSERT_EQ(0, symlink("ten", Path("link").c_str()));
    ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
    ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0700));
    seam::WriteFile(Path("foreign"), "foreign");
    const bool chowned = chown(Path("foreign").c_str(), 65534, 65534) == 0;

    const struct {
        const char* name;
        size_t max;
        bool own_only;
        Read want;
        const char* bytes; // for Ok
    } cases[] = {
        {"ten", 10, false, Read::Ok, "0123456789"},
        {"ten", 9, false, Read::TooLarge, nullptr},
        {"missing", 10, false, Read::Missing, nullptr},
        {"ten/below", 10, false, Read::CannotOpen, nullptr},
        {"fifo", 10, false, Read::NotRegular, nullptr}, // and does not wait for a writer
        {"folder", 10, false, Read::NotRegular, nullptr},
        {"link", 10, false, Read::Ok, "0123456789"},
        {"link", 10, true, Read::Link, nullptr},
        {"shared", 10, false, Read::Ok, "shared"},
        {"shared", 10, true, Read::OthersMayWrite, nullptr},
        {"ten", 10, true, Read::Ok, "0123456789"},
        {"foreign", 10, false, Read::Ok, "foreign"},
        {"foreign", 10, true, chowned ? Read::NotOwn : Read::Ok, "foreign"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.own_only ? ", own only" : "") + ", at most " +
                     std::to_string(c.max));
        std::string bytes = "untouched";
        int error = 0;
        EXPECT_EQ(c.want, files::read_file(Path(c.name), {c.max, c.own_only}, &bytes, &error))
            << files::why(files::read_file(Path(c.name), {c.max, c.own_only}, &bytes));
        EXPECT_EQ(c.want == Read::Ok ? std::string(c.bytes) : "untouched", bytes);
        if (c.want == Read::CannotOpen) {
            EXPECT_EQ(ENOTDIR, error);
        }
    }
}

// A file whose length the system does not know in advance (as /proc's) is read to its end,
// and the bound holds while it is read, not only by its stated size.
TEST_F(FilesTest, TheBoundHoldsWhileAFileIsRead) {
    struct stat st {};
    ASSERT_EQ(0, stat("/proc/self/status", &st));
    ASSERT_EQ(0, st.st_size) << "the case needs a file that states no size";
    std::string bytes;
    ASSERT_EQ(Read::Ok, files::read_file("/proc/self/status", {1 << 20}, &bytes));
    EXPECT_NE(std::string::npos, bytes.find("\nPid:\t")) << "not read to its end";
    EXPECT_EQ(Read::TooLarge, files::read_file("/proc/self/status", {64}, &bytes));
}

// A new file has exactly the mode asked for, whatever the umask; a replaced one keeps its own;
// no temporary file is left either way.
TEST_F(FilesTest, AtomicWritesKeepModesAndLeaveNothingBehind) {
    umask(077);
    ASSERT_EQ(Write::Done, files::write_atomic(Path("hive"), "new\n", 0644));
    EXPECT_EQ(0644u, ModeOf(Path("hive")));
    ASSERT_EQ(0, chmod(Path("hive").c_str(), 0640));
    ASSERT_EQ(Write::Done, files::write_atomic(Path("hive"), std::string(100000, 'x'), 0600));
    EXPECT_EQ(std::string(100000, 'x'), seam::ReadFile(Path("hive")));
    EXPECT_EQ(0640u, ModeOf(Path("hive")));
    ASSERT_TRUE(files::write_private(Path("state/bonkaboo/desktop-state"), "state\n"));
    EXPECT_EQ(0700u, ModeOf(Path("state")));
    EXPECT_EQ(0700u, ModeOf(Path("state/bonkaboo")));
    EXPECT_EQ(0600u, ModeOf(Path("state/bonkaboo/desktop-state")));
    EXPECT_EQ((std::vector<std::string>{"hive", "state"}), seam::ListDir(dir_));
    EXPECT_EQ(std::vector<std::string>{"desktop-state"}, seam::ListDir(Path("state/bonkaboo")));

    int error = 0;
    EXPECT_EQ(Write::NoTemporary, files::write_atomic(Path("none/file"), "x", 0600, {}, &error));
    EXPECT_EQ(ENOENT, error);
}

// Each fault point fails the write it names and leaves the old file whole, with no temporary
// file beside it; a write not given the points is not touched by them.
TEST_F(FilesTest, FaultPointsFailTheWriteAndKeepTheOldFile) {
    const files::WriteFaults hive_faults{seam::Fault::RegWrite, seam::Fault::RegRename};
    seam::WriteFile(Path("file"), "old");
    for (seam::Fault fault : {seam::Fault::RegWrite, seam::Fault::RegRename}) {
        SCOPED_TRACE(posix::fault_point_name(fault));
        seam::FailCall(fault);
        EXPECT_EQ(Write::Done, files::write_atomic(Path("file"), "other", 0600))
            << "a write without fault points failed";
        seam::WriteFile(Path("file"), "old");
        EXPECT_EQ(Write::Failed, files::write_atomic(Path("file"), "new", 0600, hive_faults));
        EXPECT_EQ("old", seam::ReadFile(Path("file")));
        EXPECT_EQ(std::vector<std::string>{"file"}, seam::ListDir(dir_));
        EXPECT_EQ(Write::Done, files::write_atomic(Path("file"), "new", 0600, hive_faults))
            << "the fault was armed for one call";
        EXPECT_EQ("new", seam::ReadFile(Path("file")));
        seam::WriteFile(Path("file"), "old");
    }
}

using test_support::InChild;

// A disk that takes only part of the file (here a file-size limit: the first write is cut
// short, the next refused) fails the write: a torn file never replaces the old one.
TEST_F(FilesTest, AShortWriteThatCannotBeFinishedLeavesTheOldFile) {
    seam::WriteFile(Path("file"), "old");
    const int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 90;
        }
        int error = 0;
        const Write w =
            files::write_atomic(Path("file"), std::string(64 * 1024, 'x'), 0600, {}, &error);
        if (w != Write::Failed) {
            return 1;
        }
        return error == EFBIG ? 0 : 2;
    });
    EXPECT_EQ(0, status) << "1: reported written, 2: not the write's error, 90: no limit";
    EXPECT_EQ("old", seam::ReadFile(Path("file")));
    EXPECT_EQ(std::vector<std::string>{"file"}, seam::ListDir(dir_));
}

std::atomic<int> g_interruptions{0};
void CountInterruption(int) {
    g_interruptions.fetch_add(1);
}

// Writes cut short or interrupted by a signal (a blocking pipe returns what it took so far, or
// EINTR when it took nothing) are carried on until every byte is through, in order.
TEST_F(FilesTest, WriteAllCarriesOnThroughShortAndInterruptedWrites) {
    struct sigaction action {
    }, old{};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: each signal cuts the write short
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    std::string bytes(4 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7919) >> 8);
    }
    g_interruptions = 0;
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread writer([&] {
        ok = files::write_all(fds[1], bytes);
        done = true;
        close(fds[1]); // the reader sees the end, however the writer ended
    });
    std::string got;
    char buf[3000];
    while (got.size() < bytes.size()) {
        if (!done) {
            pthread_kill(writer.native_handle(), SIGUSR1);
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    writer.join();
    close(fds[0]);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_GT(g_interruptions.load(), 10) << "the writer was hardly interrupted";
    EXPECT_TRUE(got == bytes) << "got " << got.size() << " bytes of " << bytes.size()
                              << ", or not in order";
}

TEST_F(FilesTest, LinksAreFollowedToWhereTheFileIs) {
    ASSERT_EQ(0, mkdir(Path("real").c_str(), 0700));
    seam::WriteFile(Path("real/file"), "x");
    ASSERT_EQ(0, symlink("real", Path("folder-link").c_str()));
    ASSERT_EQ(0, symlink("real/file", Path("relative").c_str()));
    ASSERT_EQ(0, symlink(Path("relative").c_str(), Path("absolute-then-relative").c_str()));
    ASSERT_EQ(0, symlink("real/not-yet", Path("dangling").c_str()));
    ASSERT_EQ(0, symlink("loop-b", Path("loop-a").c_str()));
    ASSERT_EQ(0, symlink("loop-a", Path("loop-b").c_str()));
    const struct {
        const char* path;
        std::string want;
    } cases[] = {
        {"real/file", Path("real/file")},        {"missing", Path("missing")},
        {"relative", Path("real/file")},         {"absolute-then-relative", Path("real/file")},
        {"dangling", Path("real/not-yet")}, // a file about to be written through its link
        {"folder-link/file", Path("real/file")}, {"folder-link/new", Path("real/new")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.want, files::follow_links(Path(c.path)));
    }
    // A loop ends, at one of its links.
    const std::string loop = files::follow_links(Path("loop-a"));
    EXPECT_TRUE(loop == Path("loop-a") || loop == Path("loop-b")) << loop;
}

TEST_F(FilesTest, SetAsideNeverOverwritesAnEarlierOne) {
    for (const char* text : {"first", "second", "third"}) {
        seam::WriteFile(Path("state"), text);
        files::set_aside(Path("state"));
    }
    EXPECT_EQ("first", seam::ReadFile(Path("state.damaged")));
    EXPECT_EQ("second", seam::ReadFile(Path("state.damaged.2")));
    EXPECT_EQ("third", seam::ReadFile(Path("state.damaged.3")));
    EXPECT_EQ("", files::set_aside(Path("state"))) << "nothing left to move";
}

} // namespace
