// Which desktop keeps the console-switch keys, and the state-file lines of its bindings.
#include "drivers/escapes/settings.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <glib.h>

#include "common/diag.h"
#include "drivers/escapes/word.h"

namespace posix::escapes::settings {
namespace {

// Picks the session from environment values, has the matching desktop's code take the keys away,
// and turns the resulting Saved record into state-file lines and back. take_away() fills the
// record, serialise() writes one line per change, and a later process can rebuild the record with
// parse_line() and hand it to restore(). The record alone drives the undoing, so it has to survive
// the trip through text unchanged. The tags and word order in serialise(), is_settings_line() and
// parse_line() must be kept in step.
bool contains(const char* list, const char* name) {
    return list && std::strstr(list, name);
}

// "-" for an absent line, "=" and the escaped text for a present one.
std::string optional_word(const std::optional<std::string>& v) {
    return v ? "=" + escape_word(*v) : "-";
}

// The leading '=' keeps a present text apart from the absent one, even if that text is itself "-".
// *v is left alone when the word is malformed.
bool parse_optional(const std::string& word, std::optional<std::string>* v) {
    if (word == "-") {
        v->reset();
        return true;
    }
    std::string text;
    if (word.empty() || word[0] != '=' || !unescape_word(word.substr(1), &text)) {
        return false;
    }
    *v = text;
    return true;
}

// Takes two words off the stream, the name and then 0 or 1, so calls must follow the order in
// which serialise() writes the flags. *flag is set only on success.
bool parse_flag(std::istringstream& in, const char* name, bool* flag) {
    std::string word;
    int v = -1;
    if (!(in >> word >> v) || word != name || (v != 0 && v != 1)) {
        return false;
    }
    *flag = v == 1;
    return true;
}

// Keeps a state file from naming a setting outside gnome::binding_keys(), since restoring writes
// to the keys it lists.
bool known_binding(const std::string& key) {
    for (const std::string& k : gnome::binding_keys()) {
        if (k == key) {
            return true;
        }
    }
    return false;
}

// Only checks the text, which is stored as it stands. With no end pointer given, GLib also refuses
// text that goes on after the array.
bool parse_string_array(const std::string& text) {
    GVariant* v =
        g_variant_parse(G_VARIANT_TYPE_STRING_ARRAY, text.c_str(), nullptr, nullptr, nullptr);
    if (!v) {
        return false;
    }
    g_variant_unref(g_variant_ref_sink(v));
    return true;
}

} // namespace

// Null arguments count as unset variables. The desktop variable is a colon-separated list, so a
// part is enough: "wayland" with "ubuntu:GNOME" gives gnome_wayland. Either of the first two
// arguments suffices to make it a Wayland session.
Session which_session(const char* wayland_display, const char* session_type,
                      const char* current_desktop) {
    const bool wayland = (wayland_display && wayland_display[0]) ||
                         (session_type && std::strcmp(session_type, "wayland") == 0);
    if (!wayland) {
        return Session::other; // on X11 the keymap change is enough
    }
    if (contains(current_desktop, "KDE")) {
        return Session::kde_wayland;
    }
    if (contains(current_desktop, "GNOME")) {
        return Session::gnome_wayland;
    }
    return Session::other;
}

Session current_session() {
    return which_session(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"),
                         std::getenv("XDG_CURRENT_DESKTOP"));
}

// True means that this call changed something. `saved` may already hold earlier changes: their
// records contain what to go back to, so the grant and the KDE edit are skipped while theirs are
// filled.
bool take_away(Session desktop, Saved* saved, bool x_client) {
    switch (desktop) {
    case Session::gnome_wayland: {
        bool cleared = gnome::clear(&saved->gnome);
        if (x_client) {
            // The call stands before `|| cleared` so that it runs even when bindings were cleared;
            // the other way round, short-circuiting would skip it.
            cleared = gnome::add_xkb_option(&saved->gnome) || cleared;
            // Limits the message to one per process, and saves the lookup after that.
            static bool told = false;
            if (!told && gnome::xwayland_grab_denied(gnome::kAppName)) {
                told = true;
                say("GNOME's xwayland-grab-access-rules refuse the toy's keyboard grab: Super, "
                    "Alt+F2 and the desktop's other shortcuts stay active");
            }
        }
        if (!saved->permission.empty()) {
            return cleared;
        }
        switch (gnome::grant_inhibition(gnome::desktop_file_id(), &saved->permission)) {
        case gnome::Grant::added:
            // The grant counts as a change even if there was no binding to clear, so the record
            // has something to restore.
            return true;
        case gnome::Grant::already_granted:
        case gnome::Grant::no_store: // no store to ask (plain mutter grants without asking)
            break;
        case gnome::Grant::refused:
            say("the desktop's permission store refused the keyboard shortcuts; the desktop may "
                "ask for them");
            break;
        }
        return cleared;
    }
    case Session::kde_wayland:
        // A second call without a restore in between returns false and leaves both file and record
        // alone.
        return saved->kde.empty() && kde::take_away(&saved->kde);
    case Session::other:
        break;
    }
    return false;
}

// The current session is not consulted: the record says what was changed, and kde::restore()
// returns at once when its part is empty.
void restore(const Saved& saved) {
    gnome::restore(saved.gnome);
    gnome::restore_inhibition(saved.permission);
    kde::restore(saved.kde);
}

// Fields are separated by spaces and read back with >>, so free text goes through escape_word() to
// stay a single word. Parts of the record that are empty produce no line.
std::string serialise(const Saved& saved) {
    std::ostringstream out;
    if (saved.gnome.xkb_option.added) {
        out << "gxkb-option " << escape_word(gnome::kXkbOption) << ' '
            << (saved.gnome.xkb_option.was_default ? "default" : "value") << '\n';
    }
    for (const gnome::SavedBinding& b : saved.gnome.bindings) {
        out << "gsetting " << b.key;
        if (b.was_default) {
            out << " default\n";
        } else {
            out << " value " << escape_word(b.value) << '\n';
        }
    }
    if (!saved.permission.empty()) {
        out << "gpermission " << escape_word(saved.permission.app);
        // "was" with no words after it means an entry with an empty list, which is not the same as
        // "none", no entry at all.
        if (saved.permission.was) {
            out << " was";
            for (const std::string& v : *saved.permission.was) {
                out << ' ' << escape_word(v);
            }
        } else {
            out << " none";
        }
        out << '\n';
    }
    const kde::Saved& k = saved.kde;
    // The path decides whether there is a KDE record. It then takes three lines, the two key lines
    // being written even for an unchanged key, as "kxkb-line reset 0 - -".
    if (!k.empty()) {
        out << "kxkb path " << escape_word(k.path) << " existed " << k.file_existed << " group "
            << k.group_added << " newline " << k.newline_added << " blank " << k.blank_added
            << '\n';
        out << "kxkb-line options " << k.options_changed << ' ' << optional_word(k.options_before)
            << ' ' << optional_word(k.options_after) << '\n';
        out << "kxkb-line reset " << k.reset_changed << ' ' << optional_word(k.reset_before) << ' '
            << optional_word(k.reset_after) << '\n';
    }
    return out.str();
}

// The space after the tag is part of the test, so "kxkb " does not match a "kxkb-line" line. A new
// tag has to be added here as well as in serialise() and parse_line().
bool is_settings_line(const std::string& line) {
    return line.rfind("gsetting ", 0) == 0 || line.rfind("gpermission ", 0) == 0 ||
           line.rfind("gxkb-option ", 0) == 0 || line.rfind("kxkb ", 0) == 0 ||
           line.rfind("kxkb-line ", 0) == 0;
}

// False for an unknown tag, a missing or malformed word, or words left over at the end. The GNOME
// lines are checked in full before *saved is changed, but the KDE lines fill it as they are read,
// so after false the record may be half set.
bool parse_line(const std::string& line, Saved* saved) {
    if (line.empty()) {
        return true;
    }
    std::istringstream in(line);
    std::string tag, rest;
    in >> tag;
    if (tag == "gsetting") {
        gnome::SavedBinding b;
        std::string how;
        if (!(in >> b.key >> how) || !known_binding(b.key)) {
            return false;
        }
        if (how == "value") {
            std::string word;
            if (!(in >> word) || !unescape_word(word, &b.value) || !parse_string_array(b.value)) {
                return false;
            }
            b.was_default = false;
        } else if (how != "default") {
            return false;
        }
        if (in >> rest) {
            return false;
        }
        saved->gnome.bindings.push_back(std::move(b));
        return true;
    }
    if (tag == "gxkb-option") {
        // Only the option the toy adds: a file must not take another out of the user's list.
        std::string word, option, how;
        if (!(in >> word >> how) || !unescape_word(word, &option) || option != gnome::kXkbOption ||
            (how != "default" && how != "value") || (in >> rest)) {
            return false;
        }
        saved->gnome.xkb_option.added = true;
        saved->gnome.xkb_option.was_default = how == "default";
        return true;
    }
    if (tag == "gpermission") {
        gnome::SavedPermission p;
        std::string app, how, word;
        // Only the program's own entry: a file must not grant or take back another's.
        if (!(in >> app >> how) || !unescape_word(app, &p.app) ||
            p.app != gnome::desktop_file_id() || (how != "none" && how != "was")) {
            return false;
        }
        if (how == "was") {
            // Set before the loop, so that a bare "was" gives an empty list instead of an absent
            // one.
            p.was.emplace();
            while (in >> word) {
                std::string v;
                if (!unescape_word(word, &v)) {
                    return false;
                }
                p.was->push_back(std::move(v));
            }
        } else if (in >> rest) {
            return false;
        }
        saved->permission = std::move(p);
        return true;
    }
    if (tag == "kxkb") {
        kde::Saved& k = saved->kde;
        std::string word, path;
        // An empty path is refused because kde::Saved::empty() would take the whole record for no
        // change. The || chain reads the flags from left to right, in the order written.
        if (!(in >> word >> path) || word != "path" || !unescape_word(path, &k.path) ||
            k.path.empty() || !parse_flag(in, "existed", &k.file_existed) ||
            !parse_flag(in, "group", &k.group_added) ||
            !parse_flag(in, "newline", &k.newline_added) ||
            !parse_flag(in, "blank", &k.blank_added) || (in >> rest)) {
            return false;
        }
        return true;
    }
    if (tag == "kxkb-line") {
        kde::Saved& k = saved->kde;
        std::string which, before, after;
        int changed = -1;
        // The two key lines set separate fields, so they may come in either order, before or after
        // the "kxkb" line.
        if (!(in >> which >> changed >> before >> after) || (changed != 0 && changed != 1) ||
            (in >> rest)) {
            return false;
        }
        if (which == "options") {
            k.options_changed = changed == 1;
            return parse_optional(before, &k.options_before) &&
                   parse_optional(after, &k.options_after);
        }
        if (which == "reset") {
            k.reset_changed = changed == 1;
            return parse_optional(before, &k.reset_before) && parse_optional(after, &k.reset_after);
        }
        return false;
    }
    return false;
}

} // namespace posix::escapes::settings
