// GNOME's permission for the toy's window to inhibit the desktop's shortcuts, granted in the
// session's permission store while the keyboard is held so that the desktop does not ask.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/fields.h"

typedef struct _GDBusConnection GDBusConnection;

namespace posix::escapes::gnome {

// The desktop-file name the program is installed under, which is also its window's app id
// (Wayland) and class (X11): the desktop knows the window's application by it.
extern const char* const kAppName;
// The application's id as GNOME's shell uses it in the permission store: the desktop-file id.
std::string desktop_file_id();

// The store's entry for the application as it was before the grant.
struct SavedPermission {
    std::string app;                             // empty: nothing was granted by us
    std::optional<std::vector<std::string>> was; // absent: no entry before
    bool empty() const { return app.empty(); }
};
inline bool operator==(const SavedPermission& a, const SavedPermission& b) {
    return same_fields<2>(a, b);
}

// What granting found.
enum class Grant {
    added,           // the toy's grant is in the store now (recorded in *saved)
    already_granted, // nothing to do
    no_store,        // no session bus or no permission store: the desktop may ask
    refused,         // the store would not take it
};

// Grants `app` the shortcut inhibition unless it already holds it. Null `bus`: the session bus.
Grant grant_inhibition(const std::string& app, SavedPermission* saved,
                       GDBusConnection* bus = nullptr);
// Puts the entry back as it was, if it still holds the toy's grant: a change made meanwhile
// by someone else (the user's own answer) stays.
void restore_inhibition(const SavedPermission& saved, GDBusConnection* bus = nullptr);

// The entry of `app` in the store: absent when there is none, or no store.
std::optional<std::vector<std::string>> inhibition_permission(const std::string& app,
                                                              GDBusConnection* bus = nullptr);

} // namespace posix::escapes::gnome
