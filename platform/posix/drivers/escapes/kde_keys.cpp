// Editing kxkbrc's [Layout] options line by line, and the signal that makes KWin reload it.
#include "drivers/escapes/kde_keys.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gio/gio.h>

#include "common/diag.h"
#include "common/files.h"

namespace posix::escapes::kde {
namespace {

// Works on the settings as a list of lines: split() cuts the text, find_layout() gives the indices
// of the lines that count, and join() puts the edited list together again. take_away() reads the
// file, lets neutralise_text() make the new text and the Saved record, writes the file and signals
// the reload. restore() goes the other way through restore_text(), which finds the changed lines
// by comparing them with the recorded text rather than by position, because the file may have been
// edited in between. The record must therefore hold exactly the lines that were written.
constexpr const char* kGroup = "[Layout]";
constexpr const char* kOption = "srvrkeys:none";
// kxkbrc is a few lines; a file far longer is not one to edit.
constexpr size_t kMaxKxkbrcBytes = 1024 * 1024;

bool read_kxkbrc(const std::string& path, std::string* text) {
    return files::read_file(path, {kMaxKxkbrcBytes}, text) == files::Read::Ok;
}

// final_newline tells "a\nb" from "a\nb\n": both give the lines a and b, and without the flag
// join() could not reproduce the end of the file.
struct Lines {
    std::vector<std::string> lines;
    bool final_newline = false;
};

// Cuts at '\n' alone, so a '\r' stays in its line and join(split(text)) gives back the same bytes.
// "a\n\n" gives the lines "a" and "" with final_newline set; empty text gives no lines and leaves
// it unset.
Lines split(const std::string& text) {
    Lines out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.lines.push_back(text.substr(start));
            return out;
        }
        out.lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    out.final_newline = !text.empty();
    return out;
}

std::string join(const Lines& l) {
    std::string out;
    for (size_t i = 0; i < l.lines.size(); ++i) {
        out += l.lines[i];
        if (i + 1 < l.lines.size() || l.final_newline) {
            out += '\n';
        }
    }
    return out;
}

// '\r' is stripped as well, so that headers, keys and values still compare equal in a file with
// CRLF line ends.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A line such as "[Layout][x]" is a header too, but not equal to kGroup, so it ends the group and
// the keys below it are left alone.
bool is_header(const std::string& line) {
    return !trim(line).empty() && trim(line)[0] == '[';
}

bool is_blank(const std::string& line) {
    return trim(line).empty();
}

// The key of an entry line, or "" for comments, blanks and headers.
std::string key_of(const std::string& line) {
    const std::string t = trim(line);
    size_t eq = t.find('=');
    if (t.empty() || t[0] == '#' || t[0] == '[' || eq == std::string::npos) {
        return "";
    }
    return trim(t.substr(0, eq));
}

std::string value_of(const std::string& line) {
    size_t eq = line.find('=');
    return eq == std::string::npos ? "" : trim(line.substr(eq + 1));
}

// The text up to the value, so that a rewritten line keeps the user's spelling.
std::string prefix_of(const std::string& line) {
    // The line must contain '=': callers pass lines in which key_of() found a key. "Options = a"
    // gives "Options = ", to which the new value is appended.
    size_t start = line.find('=') + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) {
        ++start;
    }
    return line.substr(0, start);
}

// Anything else counts as off, including the "" that stands for a missing value.
bool is_true(const std::string& v) {
    for (const char* t : {"true", "1", "on", "yes"}) {
        if (strcasecmp(v.c_str(), t) == 0) {
            return true;
        }
    }
    return false;
}

// Compares whole items, so in "a, srvrkeys:none" the second one matches despite the space, while a
// longer name that merely contains kOption does not.
bool lists_option(const std::string& options) {
    std::stringstream in(options);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (trim(item) == kOption) {
            return true;
        }
    }
    return false;
}

// Where the [Layout] groups' keys are: the last line of each key wins, as KConfig reads it.
struct Layout {
    // These are indices into Lines::lines, -1 when not found. Inserting lines makes them stale.
    int options = -1;
    int reset = -1;
    int last_header = -1;
    int insert_at = -1; // after the last group's last non-blank line
};

// A repeated [Layout] group is searched as well, so options and reset may lie in an earlier group
// than last_header. For the lines "[Layout]", "Options=a", "", "[Other]" the result is options 1,
// last_header 0 and insert_at 2, which puts new keys before the blank line that separates the
// groups.
Layout find_layout(const Lines& l) {
    Layout f;
    bool in_group = false;
    for (size_t i = 0; i < l.lines.size(); ++i) {
        const std::string& line = l.lines[i];
        if (is_header(line)) {
            in_group = trim(line) == kGroup;
            if (in_group) {
                f.last_header = static_cast<int>(i);
                f.insert_at = static_cast<int>(i) + 1;
            }
            continue;
        }
        if (!in_group) {
            continue;
        }
        if (!is_blank(line)) {
            f.insert_at = static_cast<int>(i) + 1;
        }
        const std::string key = key_of(line);
        if (key == "Options") {
            f.options = static_cast<int>(i);
        } else if (key == "ResetOldOptions") {
            f.reset = static_cast<int>(i);
        }
    }
    return f;
}

} // namespace

// A relative XDG_CONFIG_HOME is ignored, as if it were unset.
std::string kxkbrc_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        return std::string(config) + "/kxkbrc";
    }
    const std::string home = files::home();
    return home.empty() ? std::string() : home + "/.config/kxkbrc";
}

// Both spellings are accepted because take_away() records the path with its links followed, while
// a caller may hold the plain one.
bool is_own_kxkbrc(const std::string& path) {
    const std::string own = kxkbrc_path();
    return !own.empty() && !path.empty() && (path == own || path == files::follow_links(own));
}

// On false neither *out nor *saved is touched. The caller sets path and file_existed in *saved
// beforehand; the other fields are filled in here. Existing lines are rewritten in place first and
// missing ones are collected in `added`, to be inserted in one go at the end.
bool neutralise_text(const std::string& text, std::string* out, Saved* saved) {
    Lines l = split(text);
    const Layout f = find_layout(l);
    const bool reset_on = f.reset >= 0 && is_true(value_of(l.lines[f.reset]));
    const std::string options = f.options >= 0 ? value_of(l.lines[f.options]) : "";
    if (reset_on && lists_option(options)) {
        return false;
    }
    // KWin applies Options only with ResetOldOptions set. When it was not set the listed
    // options were not in effect, and switching them on along with ours would change the
    // user's keyboard: then the list holds ours alone.
    std::string wanted = kOption;
    // With ResetOldOptions=true, "Options=a" becomes "Options=a,srvrkeys:none". With it off the
    // same line becomes "Options=srvrkeys:none", and the old line comes back from options_before.
    if (reset_on && !options.empty()) {
        wanted = options + "," + kOption;
    }
    Saved s;
    std::vector<std::string> added;
    // The line can already be right while the reset is off, as with "Options=srvrkeys:none" alone.
    // Then it is not recorded as changed, and restoring leaves it in place.
    if (options != wanted || f.options < 0) {
        s.options_changed = true;
        s.options_after = (f.options >= 0 ? prefix_of(l.lines[f.options]) : "Options=") + wanted;
        if (f.options >= 0) {
            s.options_before = l.lines[f.options];
            l.lines[f.options] = *s.options_after;
        } else {
            added.push_back(*s.options_after);
        }
    }
    if (!reset_on) {
        s.reset_changed = true;
        s.reset_after = (f.reset >= 0 ? prefix_of(l.lines[f.reset]) : "ResetOldOptions=") + "true";
        if (f.reset >= 0) {
            s.reset_before = l.lines[f.reset];
            l.lines[f.reset] = *s.reset_after;
        } else {
            added.push_back(*s.reset_after);
        }
    }
    // Without a group neither key was found, so `added` already holds both lines and the header
    // has to go in front of them, after the separating blank line if there is one.
    if (f.last_header < 0) {
        s.group_added = true;
        if (!l.lines.empty()) {
            s.blank_added = true;
            added.insert(added.begin(), "");
        }
        added.insert(added.begin() + (s.blank_added ? 1 : 0), kGroup);
    }
    if (!added.empty()) {
        const size_t at = f.last_header < 0 ? l.lines.size() : static_cast<size_t>(f.insert_at);
        // New lines at the end of the file need the previous last line to be terminated.
        // "[A]\nx=1" becomes
        // "[A]\nx=1\n\n[Layout]\nOptions=srvrkeys:none\nResetOldOptions=true\n", with
        // newline_added, blank_added and group_added set, so that restore_text() can get back to
        // the text without its final newline.
        if (at == l.lines.size() && !l.lines.empty() && !l.final_newline) {
            s.newline_added = true;
        }
        if (at == l.lines.size()) {
            l.final_newline = true;
        }
        // This comes after the rewriting above, because the insertion shifts the indices held in
        // `f`.
        l.lines.insert(l.lines.begin() + static_cast<long>(at), added.begin(), added.end());
    }
    s.path = saved->path;
    s.file_existed = saved->file_existed;
    *saved = s;
    *out = join(l);
    return true;
}

// Lines are marked in `drop` and removed at the end, so that indices stay valid throughout. Text
// that was not changed since neutralise_text() comes back as it was before.
std::string restore_text(const std::string& text, const Saved& saved) {
    Lines l = split(text);
    std::vector<bool> drop(l.lines.size(), false);
    bool in_group = false;
    for (size_t i = 0; i < l.lines.size(); ++i) {
        std::string& line = l.lines[i];
        if (is_header(line)) {
            in_group = trim(line) == kGroup;
            continue;
        }
        if (!in_group) {
            continue;
        }
        const auto put_back = [&](bool changed, const std::optional<std::string>& before,
                                  const std::optional<std::string>& after) {
            // The comparison is exact: a line that was edited after the change no longer matches
            // and stays as it is.
            if (!changed || !after || line != *after) {
                return false;
            }
            if (before) {
                line = *before;
            } else {
                drop[i] = true;
            }
            return true;
        };
        if (!put_back(saved.options_changed, saved.options_before, saved.options_after)) {
            put_back(saved.reset_changed, saved.reset_before, saved.reset_after);
        }
    }
    if (saved.group_added) {
        // Our group goes again once nothing but blank lines is left in it.
        for (size_t i = l.lines.size(); i-- > 0;) {
            if (trim(l.lines[i]) != kGroup) {
                continue;
            }
            size_t end = i + 1;
            bool empty = true;
            for (; end < l.lines.size() && !is_header(l.lines[end]); ++end) {
                // Lines already marked for dropping count as gone. A key that someone else put
                // into the group keeps the header, and with it the group.
                empty = empty && (drop[end] || is_blank(l.lines[end]));
            }
            if (empty) {
                for (size_t j = i; j < end; ++j) {
                    drop[j] = true;
                }
                if (saved.blank_added && i > 0 && is_blank(l.lines[i - 1]) && !drop[i - 1]) {
                    drop[i - 1] = true;
                }
            }
            break;
        }
    }
    const bool tail_dropped = !drop.empty() && drop.back();
    Lines out;
    for (size_t i = 0; i < l.lines.size(); ++i) {
        if (!drop[i]) {
            out.lines.push_back(l.lines[i]);
        }
    }
    out.final_newline = l.final_newline && !out.lines.empty();
    // The newline is taken away again only if the last line was dropped. If something now follows
    // the lines that were added, the newline belongs to that text.
    if (saved.newline_added && tail_dropped) {
        out.final_newline = false;
    }
    return join(out);
}

// *saved is assigned only after the file is written, so a failure leaves the caller's record as it
// was.
bool take_away(Saved* saved) {
    if (kxkbrc_path().empty()) {
        say("there is no home directory, so the keyboard settings file cannot be changed");
        return false;
    }
    const std::string path = files::follow_links(kxkbrc_path());
    std::string text;
    Saved s;
    s.path = path;
    // An error other than ENOENT counts as an existing file, so that the failed read below stops
    // the edit. If it counted as missing, the file would be overwritten with a text made from
    // nothing.
    s.file_existed = access(path.c_str(), F_OK) == 0 || errno != ENOENT;
    if (s.file_existed && !read_kxkbrc(path, &text)) {
        say("the keyboard settings file " + path + " could not be read; its shortcuts stay active");
        return false; // unreadable: not ours to overwrite
    }
    std::string changed;
    if (!neutralise_text(text, &changed, &s)) {
        return false;
    }
    if (!files::write_private(path, changed)) {
        say("the keyboard settings file " + path +
            " could not be changed; its shortcuts stay "
            "active");
        return false;
    }
    *saved = s;
    emit_reload();
    return true;
}

// The path comes from a record that may have been read back from the state file, so it is checked
// against the user's own kxkbrc before the file is touched.
void restore(const Saved& saved) {
    std::string text;
    if (saved.empty() || !is_own_kxkbrc(saved.path) || !read_kxkbrc(saved.path, &text)) {
        return; // removed meanwhile: nothing of ours is left in it
    }
    const std::string back = restore_text(text, saved);
    if (back == text) {
        return;
    }
    // A file that take_away() created is deleted once it is empty; one that existed before is
    // kept, even when empty.
    if (back.empty() && !saved.file_existed) {
        unlink(saved.path.c_str());
    } else if (!files::write_private(saved.path, back)) {
        say("the keyboard settings file " + saved.path + " could not be put back");
        return;
    }
    emit_reload();
}

bool emit_reload() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The shared connection would otherwise end the whole process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const bool ok = g_dbus_connection_emit_signal(bus, nullptr, "/Layouts", "org.kde.keyboard",
                                                  "reloadConfig", nullptr, &error);
    g_clear_error(&error);
    // Emitting just queues the message. The flush sends it before returning, which matters in a
    // process that ends with _exit soon after, as restore mode does.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return ok;
}

} // namespace posix::escapes::kde
