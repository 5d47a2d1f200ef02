// The shortcut-inhibition permission in the portal's permission store, through GIO.
#include "drivers/escapes/gnome_permission.h"

#include <gio/gio.h>

namespace posix::escapes::gnome {

const char* const kAppName = "bonkaboo";

std::string desktop_file_id() {
    return std::string(kAppName) + ".desktop";
}

namespace {

constexpr const char* kName = "org.freedesktop.impl.portal.PermissionStore";
constexpr const char* kPath = "/org/freedesktop/impl/portal/PermissionStore";
constexpr const char* kTable = "gnome";
constexpr const char* kId = "shortcuts-inhibitor";
constexpr const char* kGranted = "GRANTED";
// The store is started on demand by the bus; it answers well within this.
constexpr int kTimeoutMs = 3000;

// The given connection, or the session bus; null (quietly) when there is none.
GDBusConnection* connection(GDBusConnection* bus) {
    if (bus) {
        return G_DBUS_CONNECTION(g_object_ref(bus));
    }
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const char* reply,
               GError** error) {
    return g_dbus_connection_call_sync(bus, kName, kPath, kName, method, args,
                                       reply ? G_VARIANT_TYPE(reply) : nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, error);
}

enum class Looked { found, none, no_store };

// The application's entry. A table that does not exist yet is a store without the entry.
Looked lookup(GDBusConnection* bus, const std::string& app, std::vector<std::string>* out) {
    GError* error = nullptr;
    GVariant* r = call(bus, "Lookup", g_variant_new("(ss)", kTable, kId), "(a{sas}v)", &error);
    if (!r) {
        gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
        const bool not_found = remote && g_str_has_suffix(remote, ".NotFound");
        g_free(remote);
        g_clear_error(&error);
        return not_found ? Looked::none : Looked::no_store;
    }
    GVariant* apps = g_variant_get_child_value(r, 0);
    GVariant* entry = g_variant_lookup_value(apps, app.c_str(), G_VARIANT_TYPE_STRING_ARRAY);
    Looked result = Looked::none;
    if (entry) {
        out->clear();
        gsize n = 0;
        const gchar** strv = g_variant_get_strv(entry, &n);
        for (gsize i = 0; i < n; ++i) {
            out->emplace_back(strv[i]);
        }
        g_free(strv);
        g_variant_unref(entry);
        result = Looked::found;
    }
    g_variant_unref(apps);
    g_variant_unref(r);
    return result;
}

bool set(GDBusConnection* bus, const std::string& app, const std::vector<std::string>& value) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& v : value) {
        g_variant_builder_add(&b, "s", v.c_str());
    }
    GVariant* r =
        call(bus, "SetPermission", g_variant_new("(sbssas)", kTable, TRUE, kId, app.c_str(), &b),
             nullptr, nullptr);
    if (r) {
        g_variant_unref(r);
    }
    return r != nullptr;
}

bool is_granted(const std::vector<std::string>& v) {
    return v.size() == 1 && v[0] == kGranted;
}

} // namespace

Grant grant_inhibition(const std::string& app, SavedPermission* saved, GDBusConnection* bus) {
    if (app.empty()) {
        return Grant::refused;
    }
    GDBusConnection* c = connection(bus);
    if (!c) {
        return Grant::no_store;
    }
    std::vector<std::string> now;
    Grant result = Grant::refused;
    const Looked looked = lookup(c, app, &now);
    if (looked == Looked::no_store) {
        result = Grant::no_store;
    } else if (looked == Looked::found && is_granted(now)) {
        result = Grant::already_granted;
    } else if (set(c, app, {kGranted})) {
        saved->app = app;
        saved->was.reset();
        if (looked == Looked::found) {
            saved->was = now; // the user's earlier answer, put back at release
        }
        result = Grant::added;
    }
    g_object_unref(c);
    return result;
}

void restore_inhibition(const SavedPermission& saved, GDBusConnection* bus) {
    if (saved.empty()) {
        return;
    }
    GDBusConnection* c = connection(bus);
    if (!c) {
        return;
    }
    std::vector<std::string> now;
    if (lookup(c, saved.app, &now) == Looked::found && is_granted(now)) {
        if (saved.was) {
            set(c, saved.app, *saved.was);
        } else {
            GVariant* r =
                call(c, "DeletePermission", g_variant_new("(sss)", kTable, kId, saved.app.c_str()),
                     nullptr, nullptr);
            if (r) {
                g_variant_unref(r);
            }
        }
    }
    g_object_unref(c);
}

std::optional<std::vector<std::string>> inhibition_permission(const std::string& app,
                                                              GDBusConnection* bus) {
    GDBusConnection* c = connection(bus);
    if (!c) {
        return std::nullopt;
    }
    std::vector<std::string> now;
    const bool found = lookup(c, app, &now) == Looked::found;
    g_object_unref(c);
    if (!found) {
        return std::nullopt;
    }
    return now;
}

} // namespace posix::escapes::gnome
