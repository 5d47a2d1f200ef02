// Clearing and restoring the compositor's bindings through GSettings.
#include "drivers/escapes/gnome_keys.h"

#include <algorithm>

#include <gio/gio.h>

#include "common/diag.h"

namespace posix::escapes::gnome {

const char* const kSchema = "org.gnome.mutter.wayland.keybindings";
const char* const kInputSourcesSchema = "org.gnome.desktop.input-sources";
const char* const kXkbOption = "srvrkeys:none";

namespace {
constexpr const char* kMutterWaylandSchema = "org.gnome.mutter.wayland";
constexpr const char* kXkbOptionsKey = "xkb-options";
constexpr const char* kGrabRulesKey = "xwayland-grab-access-rules";
} // namespace

const std::vector<std::string>& binding_keys() {
    static const std::vector<std::string>* keys = [] {
        auto* k = new std::vector<std::string>;
        for (int i = 1; i <= 12; ++i) {
            k->push_back("switch-to-session-" + std::to_string(i));
        }
        // Lets anyone cancel the shortcut inhibition that keeps the keys with the toy.
        k->push_back("restore-shortcuts");
        return k;
    }();
    return *keys;
}

namespace {

// The schema, looked up rather than assumed: g_settings_new aborts the process on a missing one.
GSettingsSchema* lookup(const Store& store, const char* id = kSchema) {
    GSettingsSchemaSource* source =
        store.schemas ? store.schemas : g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

// Settings of the schema, or null when it is missing; unreferenced by its destructor.
class Settings {
  public:
    explicit Settings(const Store& store, const char* id = kSchema) : schema_(lookup(store, id)) {
        if (schema_) {
            settings_ = g_settings_new_full(schema_, store.backend, nullptr);
        }
    }
    ~Settings() {
        if (settings_) {
            g_settings_sync(); // the backend may write asynchronously (dconf does)
            g_object_unref(settings_);
        }
        if (schema_) {
            g_settings_schema_unref(schema_);
        }
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    GSettings* get() const { return settings_; }
    // A key of the right type: another schema of the same name may lack it or differ.
    bool usable(const std::string& key) const {
        if (!settings_ || !g_settings_schema_has_key(schema_, key.c_str())) {
            return false;
        }
        GSettingsSchemaKey* k = g_settings_schema_get_key(schema_, key.c_str());
        bool ok = g_variant_type_equal(g_settings_schema_key_get_value_type(k),
                                       G_VARIANT_TYPE_STRING_ARRAY);
        g_settings_schema_key_unref(k);
        return ok;
    }

  private:
    GSettingsSchema* schema_ = nullptr;
    GSettings* settings_ = nullptr;
};

bool is_empty_list(GVariant* v) {
    return v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY) &&
           g_variant_n_children(v) == 0;
}

bool recorded(const Saved& saved, const std::string& key) {
    for (const SavedBinding& b : saved.bindings) {
        if (b.key == key) {
            return true;
        }
    }
    return false;
}

} // namespace

bool schema_installed(const Store& store) {
    GSettingsSchema* schema = lookup(store);
    if (!schema) {
        return false;
    }
    g_settings_schema_unref(schema);
    return true;
}

bool clear(Saved* saved, const Store& store) {
    Settings s(store);
    bool changed = false;
    for (const std::string& key : binding_keys()) {
        if (!s.usable(key) || recorded(*saved, key)) {
            continue;
        }
        if (!g_settings_is_writable(s.get(), key.c_str())) {
            say("the desktop's shortcut setting " + key + " is locked and stays active");
            continue;
        }
        GVariant* now = g_settings_get_value(s.get(), key.c_str());
        const bool already_empty = is_empty_list(now);
        g_variant_unref(now);
        if (already_empty) {
            continue; // nothing to take away, nothing to put back
        }
        SavedBinding b;
        b.key = key;
        if (GVariant* user = g_settings_get_user_value(s.get(), key.c_str())) {
            b.was_default = false;
            gchar* text = g_variant_print(user, FALSE);
            b.value = text;
            g_free(text);
            g_variant_unref(user);
        }
        if (g_settings_set_strv(s.get(), key.c_str(), nullptr)) {
            saved->bindings.push_back(std::move(b));
            changed = true;
        } else {
            say("the desktop's shortcut setting " + key + " could not be changed");
        }
    }
    return changed;
}

namespace {
void restore_xkb_option(const SavedXkbOption& saved, const Store& store);
} // namespace

void restore(const Saved& saved, const Store& store) {
    restore_xkb_option(saved.xkb_option, store);
    if (saved.bindings.empty()) {
        return;
    }
    Settings s(store);
    for (const SavedBinding& b : saved.bindings) {
        if (!s.usable(b.key)) {
            continue;
        }
        GVariant* now = g_settings_get_value(s.get(), b.key.c_str());
        const bool still_ours = is_empty_list(now);
        g_variant_unref(now);
        if (!still_ours) {
            continue; // someone set it meanwhile: theirs stays
        }
        if (b.was_default) {
            g_settings_reset(s.get(), b.key.c_str());
            continue;
        }
        GVariant* old = g_variant_parse(G_VARIANT_TYPE_STRING_ARRAY, b.value.c_str(), nullptr,
                                        nullptr, nullptr);
        // set_value takes the floating reference.
        if (!old || !g_settings_set_value(s.get(), b.key.c_str(), old)) {
            say("the desktop's shortcut setting " + b.key + " could not be put back");
        }
    }
}

namespace {

std::vector<std::string> strv_of(GSettings* settings, const char* key) {
    std::vector<std::string> out;
    gchar** v = g_settings_get_strv(settings, key);
    for (gchar** p = v; p && *p; ++p) {
        out.emplace_back(*p);
    }
    g_strfreev(v);
    return out;
}

bool set_strv(GSettings* settings, const char* key, const std::vector<std::string>& list) {
    std::vector<const gchar*> v;
    for (const std::string& s : list) {
        v.push_back(s.c_str());
    }
    v.push_back(nullptr);
    return g_settings_set_strv(settings, key, v.data());
}

void restore_xkb_option(const SavedXkbOption& saved, const Store& store) {
    if (!saved.added) {
        return;
    }
    Settings s(store, kInputSourcesSchema);
    if (!s.usable(kXkbOptionsKey)) {
        return;
    }
    std::vector<std::string> now = strv_of(s.get(), kXkbOptionsKey);
    const auto ours = std::find(now.begin(), now.end(), kXkbOption);
    if (ours == now.end()) {
        return; // someone took it out meanwhile
    }
    now.erase(ours);
    // Back to no user value when there was none and the rest is the default, so that a later
    // default applies.
    if (saved.was_default) {
        GVariant* d = g_settings_get_default_value(s.get(), kXkbOptionsKey);
        std::vector<std::string> defaults;
        for (gsize i = 0; d && i < g_variant_n_children(d); ++i) {
            const gchar* o = nullptr;
            g_variant_get_child(d, i, "&s", &o);
            defaults.emplace_back(o);
        }
        if (d) {
            g_variant_unref(d);
        }
        if (now == defaults) {
            g_settings_reset(s.get(), kXkbOptionsKey);
            return;
        }
    }
    if (!set_strv(s.get(), kXkbOptionsKey, now)) {
        say("the desktop's keyboard options could not be put back");
    }
}

} // namespace

bool add_xkb_option(Saved* saved, const Store& store) {
    if (saved->xkb_option.added) {
        return false;
    }
    Settings s(store, kInputSourcesSchema);
    if (!s.usable(kXkbOptionsKey)) {
        return false;
    }
    if (!g_settings_is_writable(s.get(), kXkbOptionsKey)) {
        say("the desktop's keyboard options are locked: the console-switch keys stay active");
        return false;
    }
    std::vector<std::string> now = strv_of(s.get(), kXkbOptionsKey);
    if (std::find(now.begin(), now.end(), kXkbOption) != now.end()) {
        return false; // already off: nothing to put back
    }
    SavedXkbOption o;
    o.added = true;
    if (GVariant* user = g_settings_get_user_value(s.get(), kXkbOptionsKey)) {
        o.was_default = false;
        g_variant_unref(user);
    }
    now.push_back(kXkbOption);
    if (!set_strv(s.get(), kXkbOptionsKey, now)) {
        say("the desktop's keyboard options could not be changed");
        return false;
    }
    saved->xkb_option = std::move(o);
    return true;
}

bool xwayland_grab_denied(const std::string& name, const Store& store) {
    Settings s(store, kMutterWaylandSchema);
    if (!s.usable(kGrabRulesKey)) {
        return false;
    }
    for (const std::string& rule : strv_of(s.get(), kGrabRulesKey)) {
        if (rule.size() > 1 && rule[0] == '!' &&
            g_pattern_match_simple(rule.c_str() + 1, name.c_str())) {
            return true;
        }
    }
    return false;
}

} // namespace posix::escapes::gnome
