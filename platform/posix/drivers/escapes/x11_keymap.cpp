// The X keymap's console-switch and terminate keys, changed and restored through XKB.
#include "drivers/escapes/x11_keymap.h"

#include <algorithm>
#include <sstream>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "drivers/escapes/word.h"
#include "drivers/x11_error_trap.h"

namespace posix::escapes::x11 {
namespace {

// The parts of the keymap read: XkbChangeTypesOfKey also resizes a key's actions.
constexpr unsigned kMapParts = XkbKeyTypesMask | XkbKeySymsMask | XkbKeyActionsMask;

// The display is held as a void pointer, and this is the one place that casts it back.
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Symbols whose key action takes the user out of the program: the server binds the
// console switch and the server's own termination to them through its compatibility map.
bool dangerous(KeySym sym) {
    return (sym >= XF86XK_Switch_VT_1 && sym <= XF86XK_Switch_VT_12) || sym == XK_Terminate_Server;
}

// A type's index is only a position in one keymap, so saved keys carry the type's name instead. An
// index out of range or a type without a name gives the empty string.
std::string type_name(Display* d, XkbDescPtr xkb, int index) {
    if (index < 0 || index >= xkb->map->num_types || xkb->map->types[index].name == None) {
        return {};
    }
    char* name = XGetAtomName(d, xkb->map->types[index].name);
    std::string s = name ? name : "";
    if (name) {
        XFree(name);
    }
    return s;
}

// The way back from a saved name to its position in the keymap as it is now, or -1 when no type
// has that name. Each comparison may ask the server for an atom's name.
int type_index(Display* d, XkbDescPtr xkb, const std::string& name) {
    for (int i = 0; i < xkb->map->num_types; ++i) {
        if (type_name(d, xkb, i) == name) {
            return i;
        }
    }
    return -1;
}

// The change record holds a single run of keycodes, so it is widened to cover both ends: 67
// followed by 22 gives first 22 and count 46. The keys between are sent too, with the symbols just
// read. Keycodes 8 to 255 make at most 248, which fits the byte.
void add_range(XkbMapChangesRec* changes, unsigned keycode) {
    if (!(changes->changed & XkbKeySymsMask)) {
        changes->changed |= XkbKeySymsMask;
        changes->first_key_sym = static_cast<KeyCode>(keycode);
        changes->num_key_syms = 1;
        return;
    }
    unsigned first = std::min<unsigned>(changes->first_key_sym, keycode);
    unsigned last = std::max<unsigned>(changes->first_key_sym + changes->num_key_syms - 1, keycode);
    changes->first_key_sym = static_cast<KeyCode>(first);
    changes->num_key_syms = static_cast<unsigned char>(last - first + 1);
}

// Reads the keymap with its type names; null on failure.
XkbDescPtr read_map(Display* d) {
    // What comes back is a local copy: edits to it reach the server only through XkbChangeMap. The
    // caller frees it with XkbFreeKeyboard.
    XkbDescPtr xkb = XkbGetMap(d, kMapParts, XkbUseCoreKbd);
    if (xkb && XkbGetNames(d, XkbKeyTypeNamesMask, xkb) != Success) {
        XkbFreeKeyboard(xkb, 0, True);
        return nullptr;
    }
    return xkb;
}

} // namespace

// Decides whether a key read from a state file may be put back. Each group must start with F1 to
// F12 or BackSpace, and its other levels may hold only that symbol, its partner or nothing. At
// least one partner must occur, or neutralise would have had no reason to save the key.
bool is_toy_change(const SavedKey& k) {
    if (k.width == 0 || k.types.empty() || k.syms.size() != k.types.size() * k.width) {
        return false;
    }
    bool takes_out = false;
    for (size_t g = 0; g < k.types.size(); ++g) {
        const KeySym base = k.syms[g * k.width];
        KeySym partner = NoSymbol;
        if (base >= XK_F1 && base <= XK_F12) {
            // The two symbol ranges run in parallel: F3 is XK_F1 + 2, so its partner is
            // XF86XK_Switch_VT_1 + 2, console 3. F3 paired with another console's symbol is
            // refused.
            partner = XF86XK_Switch_VT_1 + (base - XK_F1);
        } else if (base == XK_BackSpace) {
            partner = XK_Terminate_Server;
        } else {
            return false;
        }
        for (size_t level = 0; level < k.width; ++level) {
            const KeySym s = k.syms[g * k.width + level];
            if (s == partner) {
                takes_out = true;
            } else if (s != base && s != NoSymbol) {
                return false;
            }
        }
    }
    return takes_out;
}

std::string serialise(const SavedKeymap& saved) {
    std::ostringstream out;
    for (const SavedKey& k : saved.keys) {
        out << "key " << k.keycode << ' ' << k.group_info << ' ' << k.width << ' '
            << k.types.size();
        for (const std::string& t : k.types) {
            out << ' ' << escape_word(t);
        }
        out << ' ' << k.syms.size() << std::hex;
        for (unsigned long s : k.syms) {
            out << ' ' << s;
        }
        // Back to decimal, or the next key's code and counts would be written in hex while parse
        // reads them as decimal.
        out << std::dec << '\n';
    }
    return out.str();
}

bool parse(const std::string& text, SavedKeymap* saved) {
    // Keys are gathered here first, so a bad line anywhere leaves *saved untouched. Text without
    // lines is valid and gives an empty keymap, as when only desktop settings were changed.
    SavedKeymap result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::istringstream words(line);
        std::string tag;
        SavedKey k;
        size_t ntypes = 0, nsyms = 0;
        // The limits keep later steps in range: X keycodes are 8 to 255, restore's arrays hold
        // XkbNumKbdGroups entries, and the width is stored in a byte there.
        if (!(words >> tag >> k.keycode >> k.group_info >> k.width >> ntypes) || tag != "key" ||
            k.keycode < 8 || k.keycode > 255 || ntypes > XkbNumKbdGroups || k.width > 255) {
            return false;
        }
        for (size_t i = 0; i < ntypes; ++i) {
            std::string word, name;
            if (!(words >> word) || !unescape_word(word, &name)) {
                return false;
            }
            k.types.push_back(name);
        }
        // The count is fixed by the fields before it: 2 types of width 4 need exactly 8 symbols.
        // This also bounds the loop below.
        if (!(words >> nsyms) || nsyms != ntypes * k.width) {
            return false;
        }
        words >> std::hex;
        for (size_t i = 0; i < nsyms; ++i) {
            unsigned long s = 0;
            if (!(words >> s)) {
                return false;
            }
            k.syms.push_back(s);
        }
        std::string rest;
        if (words >> rest) {
            return false;
        }
        result.keys.push_back(std::move(k));
    }
    *saved = std::move(result);
    return true;
}

Keymap::~Keymap() {
    disconnect();
}

bool Keymap::connect(const char* display_name) {
    disconnect();
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbLibraryVersion(&major, &minor)) {
        return false;
    }
    Display* d = XOpenDisplay(display_name);
    if (!d) {
        return false;
    }
    int opcode = 0, event = 0, error = 0;
    // XkbLibraryVersion overwrote both numbers with the library's own, so they are set again
    // before the server is asked.
    major = XkbMajorVersion;
    minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return false;
    }
    // A new keymap comes as a map change, or as a new keyboard (another device's keymap
    // taking over, a keyboard plugged in).
    const unsigned events = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    XkbSelectEvents(d, XkbUseCoreKbd, events, events);
    display_ = d;
    xkb_event_ = event;
    return true;
}

// Clearing the pointer makes a second call harmless, so connect, give_back and the destructor can
// each call it.
void Keymap::disconnect() {
    if (display_) {
        XCloseDisplay(dpy(display_));
        display_ = nullptr;
    }
}

std::string Keymap::display_name() const {
    return display_ ? DisplayString(dpy(display_)) : "";
}

// Works on a local copy of the keymap: each key with a dangerous symbol is saved whole, then cut
// to one level per group, and all the edits go to the server together. False also means that there
// was nothing to change.
bool Keymap::neutralise(SavedKeymap* saved) {
    if (!display_) {
        return false;
    }
    Display* d = dpy(display_);
    XErrorTrap trap(d);
    XkbDescPtr xkb = read_map(d);
    if (!xkb) {
        return false;
    }
    XkbMapChangesRec changes{};
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
        const int count = XkbKeyNumSyms(xkb, kc);
        const KeySym* syms = XkbKeySymsPtr(xkb, kc);
        // A key without symbols has a count of 0 and is passed over here.
        if (!std::any_of(syms, syms + count, dangerous)) {
            continue;
        }
        SavedKey k;
        k.keycode = static_cast<unsigned>(kc);
        k.group_info = XkbKeyGroupInfo(xkb, kc);
        k.width = XkbKeyGroupsWidth(xkb, kc);
        const int groups = XkbKeyNumGroups(xkb, kc);
        for (int g = 0; g < groups; ++g) {
            k.types.push_back(type_name(d, xkb, XkbKeyKeyTypeIndex(xkb, kc, g)));
        }
        // Copied before the types change, because that call rewrites the key's symbols in the same
        // local map that syms points into.
        k.syms.assign(syms, syms + count);
        // A key already saved and found dangerous again was redefined by the desktop: the
        // new definition is the one to put back.
        auto same = [&](const SavedKey& s) { return s.keycode == k.keycode; };
        saved->keys.erase(std::remove_if(saved->keys.begin(), saved->keys.end(), same),
                          saved->keys.end());
        saved->keys.push_back(std::move(k));

        int one_level[XkbNumKbdGroups] = {XkbOneLevelIndex, XkbOneLevelIndex, XkbOneLevelIndex,
                                          XkbOneLevelIndex};
        // With one level per group only the first symbol of each group stays: F1 with a console
        // switch on a higher level is left as plain F1. The mask selects every group the key has,
        // so 2 groups give binary 11.
        if (XkbChangeTypesOfKey(xkb, kc, groups, (1u << groups) - 1, one_level, &changes) !=
            Success) {
            continue;
        }
        add_range(&changes, static_cast<unsigned>(kc));
    }
    bool changed = false;
    if (changes.changed) {
        // XkbChangeMap only queues the request, so its result alone does not show that the server
        // accepted it; the error trap has to agree.
        changed = XkbChangeMap(d, xkb, &changes) && trap.ok();
    }
    XkbFreeKeyboard(xkb, 0, True);
    return changed;
}

// Reverses neutralise key by key. One that cannot be put back makes the result false, but the
// others are still tried.
bool Keymap::restore(const SavedKeymap& saved) {
    if (!display_) {
        return false;
    }
    if (saved.empty()) {
        return true;
    }
    Display* d = dpy(display_);
    XErrorTrap trap(d);
    XkbDescPtr xkb = read_map(d);
    if (!xkb) {
        return false;
    }
    XkbMapChangesRec changes{};
    bool all = true;
    for (const SavedKey& k : saved.keys) {
        const int kc = static_cast<int>(k.keycode);
        const int groups = static_cast<int>(k.types.size());
        // The keycode indexes the map's arrays below, and a saved key may come from a file written
        // under another keymap, so everything is checked against the current one.
        if (kc < xkb->min_key_code || kc > xkb->max_key_code || groups < 1 ||
            groups > XkbNumKbdGroups || k.width == 0 ||
            k.syms.size() != static_cast<size_t>(groups) * k.width) {
            all = false;
            continue;
        }
        // Only a key still as neutralise left it: one level per group, the same first symbols.
        bool as_left = XkbKeyNumGroups(xkb, kc) == groups;
        // This also makes a second restore harmless: a multi-level key already put back no longer
        // has one-level types, so it is skipped without counting as a failure.
        for (int g = 0; as_left && g < groups; ++g) {
            as_left = XkbKeyKeyTypeIndex(xkb, kc, g) == XkbOneLevelIndex &&
                      XkbKeySymEntry(xkb, kc, 0, g) == k.syms[static_cast<size_t>(g) * k.width];
        }
        if (!as_left) {
            continue; // changed since by the user or the desktop: theirs stays
        }
        int types[XkbNumKbdGroups] = {};
        bool known = true;
        for (int g = 0; g < groups; ++g) {
            // Looked up by name because the current keymap may number its types differently from
            // the one the key was saved under.
            types[g] = type_index(d, xkb, k.types[g]);
            known = known && types[g] >= 0;
        }
        if (!known ||
            XkbChangeTypesOfKey(xkb, kc, groups, (1u << groups) - 1, types, &changes) != Success) {
            all = false;
            continue;
        }
        // The types alone set the width to their largest level count. A key saved with width 4
        // whose types have 2 levels comes out as 2, and its symbols would not fit.
        if (static_cast<unsigned>(XkbKeyGroupsWidth(xkb, kc)) != k.width) {
            // The key had more room than its types need: give it that room again.
            if (!XkbResizeKeySyms(xkb, kc, static_cast<int>(k.syms.size()))) {
                all = false;
                continue;
            }
            xkb->map->key_sym_map[kc].width = static_cast<unsigned char>(k.width);
        }
        // The copy below writes k.syms.size() entries, so the key must have exactly that many
        // places by now.
        if (static_cast<size_t>(XkbKeyNumSyms(xkb, kc)) != k.syms.size()) {
            all = false;
            continue;
        }
        std::copy(k.syms.begin(), k.syms.end(), XkbKeySymsPtr(xkb, kc));
        // Besides the number of groups, this byte says how a group out of range is treated, which
        // changing the types does not bring back.
        xkb->map->key_sym_map[kc].group_info = static_cast<unsigned char>(k.group_info);
        add_range(&changes, k.keycode);
    }
    // The server binds the actions again from its compatibility map, as it did when the
    // keymap was loaded; sending the resized copies would put wrong ones in their place.
    changes.changed &= ~XkbKeyActionsMask;
    if (changes.changed) {
        all = XkbChangeMap(d, xkb, &changes) && trap.ok() && all;
    }
    XkbFreeKeyboard(xkb, 0, True);
    return all;
}

// Empties the event queue of this connection, so each change is reported once. Changes made by
// neutralise or restore come back here too, which is why callers drain them afterwards.
bool Keymap::mapping_changed(bool sync) {
    if (!display_) {
        return false;
    }
    Display* d = dpy(display_);
    if (sync) {
        // The round trip brings in every event the server sent before its reply; False keeps them
        // in the queue for the loop below.
        XSync(d, False);
    }
    bool changed = false;
    // XPending does not wait, and XNextEvent is called only when an event is there, so the loop
    // cannot block on an idle server.
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MappingNotify) {
            changed = true;
        } else if (e.type == xkb_event_) {
            // All XKB events share one event code, the base that connect stored; the kind is in a
            // field of its own.
            const int kind = reinterpret_cast<XkbAnyEvent*>(&e)->xkb_type;
            changed = changed || kind == XkbMapNotify || kind == XkbNewKeyboardNotify;
        }
    }
    return changed;
}

} // namespace posix::escapes::x11
