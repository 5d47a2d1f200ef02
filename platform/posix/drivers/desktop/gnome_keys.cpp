// Clearing and restoring the compositor's bindings through GSettings.
#include "drivers/desktop/gnome_keys.h"

#include <gio/gio.h>

#include "common/diag.h"

namespace posix::desktop::gnome {

const char* const kSchema = "org.gnome.mutter.wayland.keybindings";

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
GSettingsSchema* lookup(const Store& store) {
    GSettingsSchemaSource* source =
        store.schemas ? store.schemas : g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
}

// Settings of the schema, or null when it is missing; unreferenced by its destructor.
class Settings {
  public:
    explicit Settings(const Store& store) : schema_(lookup(store)) {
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

void restore(const Saved& saved, const Store& store) {
    if (saved.empty()) {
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

} // namespace posix::desktop::gnome
