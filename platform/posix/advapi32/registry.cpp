// The registry calls on the hive files: HKEYs are handles naming a key by its path.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "advapi32/hive_file.h"
#include "common/diag.h"
#include "common/handles.h"

namespace {

using posix::reg::HiveId;
using posix::reg::LoadStatus;
namespace hive = posix::hive;

// An open key. It names its key by path and reads the file on every call, so that a change
// made by another process (or by an adult with an editor) is seen at once.
struct RegKey : posix::Object {
    // The Key kind set here is what resolve and RegCloseKey pass to handle_cast when they look a
    // handle up.
    RegKey() : posix::Object(posix::Kind::Key) {}
    HiveId hive = HiveId::Machine;
    std::vector<std::string> path; // below the predefined key
    // The samDesired given at open or create. Later calls test this mask, so a handle's rights
    // don't change during its life.
    REGSAM access = 0;
};

// What a key handle stands for, whether predefined or opened.
struct Target {
    HiveId hive = HiveId::Machine;
    std::vector<std::string> path;
    REGSAM access = 0;
    // True for the two predefined keys. They come with KEY_ALL_ACCESS but without a may_write
    // check at open, so the calls that change something make that check themselves.
    bool predefined = false;
};

// Asking for any one of these bits makes an open or create check may_write first. KEY_READ shares
// none of them, so a read-only hive can still be opened for reading.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// Turns a caller's handle into a Target, and returns false when it is neither a predefined key nor
// an open RegKey. The path is copied, so callers can append a subkey to t.path without altering
// the handle's own key.
bool resolve(HKEY h, Target& t) {
    if (h == HKEY_LOCAL_MACHINE || h == HKEY_CURRENT_USER) {
        t.hive = h == HKEY_LOCAL_MACHINE ? HiveId::Machine : HiveId::User;
        t.path.clear();
        t.access = KEY_ALL_ACCESS;
        t.predefined = true;
        return true;
    }
    RegKey* k = posix::handle_cast<RegKey>(h, posix::Kind::Key);
    if (!k) {
        return false;
    }
    t.hive = k->hive;
    t.path = k->path;
    t.access = k->access;
    t.predefined = false;
    return true;
}

// Appends the names of a subkey path to `path`. One trailing backslash is allowed; a leading
// one or an empty name is not.
LONG append_subkey(LPCSTR sub, std::vector<std::string>& path) {
    // A null or empty subkey leaves the path alone, so the call is about the handle's own key.
    if (!sub || !*sub) {
        return ERROR_SUCCESS;
    }
    std::string_view s(sub);
    if (s.front() == '\\') {
        return ERROR_BAD_PATHNAME;
    }
    // "A\B\" is cut to "A\B". With "A\\" one backslash is still left after the cut, so the loop
    // meets an empty name and refuses it.
    if (s.back() == '\\') {
        s.remove_suffix(1);
    }
    // Each round takes the text up to the next backslash: "A\B" gives A, then B, where find
    // returns npos and the loop ends. Names already appended stay in path when a later one is
    // refused, so callers must drop the path on an error.
    while (true) {
        size_t sep = s.find('\\');
        std::string_view name = s.substr(0, sep);
        if (name.empty()) {
            return ERROR_BAD_PATHNAME;
        }
        if (!hive::valid_key_name(name)) {
            return ERROR_INVALID_PARAMETER;
        }
        path.emplace_back(name);
        if (sep == std::string_view::npos) {
            break;
        }
        s.remove_prefix(sep + 1);
    }
    // The limit is on the whole depth below the predefined key: the handle's own names count along
    // with those just appended.
    return path.size() > hive::kMaxDepth ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Says once why a hive that exists is not used; its file is never touched for it.
void tell_unusable(HiveId id, LoadStatus status, const std::string& why) {
    std::string dir, file;
    if (!posix::reg::hive_location(id, dir, file)) {
        return;
    }
    // Ok and Missing fall to the default and say nothing, because a hive that does not exist yet
    // is an ordinary state.
    switch (status) {
    case LoadStatus::Damaged:
        posix::say("the settings file " + file + " cannot be read as a registry file" +
                   (why.empty() ? std::string() : " (" + why + ")") +
                   "; it is left as it is and not used");
        break;
    case LoadStatus::TooLarge:
        posix::say("the settings file " + file + " is too large; it is left as it is and not used");
        break;
    case LoadStatus::Unreadable:
        posix::say("the settings file " + file + " may not be read");
        break;
    case LoadStatus::IoError:
        posix::say("the settings file " + file + " could not be read");
        break;
    default:
        break;
    }
}

// Loads the hive for reading: a missing, damaged or oversized file reads as no keys at all.
LONG load_for_read(HiveId id, hive::Tree& tree) {
    std::string dir, file;
    if (!posix::reg::hive_location(id, dir, file)) {
        return ERROR_FILE_NOT_FOUND;
    }
    std::string why;
    const LoadStatus status = posix::reg::load_hive(file, tree, nullptr, &why);
    tell_unusable(id, status, why);
    // Only Unreadable keeps an error of its own. RegOpenKeyExA relies on this to refuse even a
    // predefined key then, while it lets one open after ERROR_FILE_NOT_FOUND.
    switch (status) {
    case LoadStatus::Ok:
        return ERROR_SUCCESS;
    case LoadStatus::Unreadable:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_FILE_NOT_FOUND;
    }
}

// Null means that the predefined key's section or some key on the path is missing. The result
// points into tree, so it must not outlive it.
hive::Key* find_key(hive::Tree& tree, HiveId id, const std::vector<std::string>& path) {
    hive::Key* root = tree.root.find_child(posix::reg::root_name(id));
    return root ? hive::find_path(*root, path) : nullptr;
}

// The key's path as the hive spells it, so that the handle keeps the stored case.
std::vector<std::string> spelled_path(hive::Tree& tree, HiveId id,
                                      const std::vector<std::string>& path) {
    std::vector<std::string> out;
    const hive::Key* k = tree.root.find_child(posix::reg::root_name(id));
    // From the first name that is not found, k stays null and the remaining names keep the
    // caller's spelling, so the result is always as long as path.
    for (const std::string& name : path) {
        k = k ? k->find_child(name) : nullptr;
        out.push_back(k ? k->name() : name);
    }
    return out;
}

HKEY new_handle(HiveId id, std::vector<std::string> path, REGSAM access) {
    auto k = std::make_unique<RegKey>();
    k->hive = id;
    k->path = std::move(path);
    k->access = access;
    return static_cast<HKEY>(posix::handle_add(std::move(k)));
}

// Runs a change on the key a handle names, creating the predefined key's section if needed.
LONG change_key(const Target& t, const std::function<bool(hive::Key&)>& edit) {
    // The edit runs on the tree that update_hive has just read under the hive's lock, not on one
    // loaded earlier, so another process's changes are kept.
    return posix::reg::update_hive(t.hive, [&](hive::Tree& tree, bool& changed) -> LONG {
        hive::Key* key = find_key(tree, t.hive, t.path);
        // Only a predefined key is brought into being here. A key further down that has gone was
        // deleted after its handle was opened, and writing through the handle must not bring it
        // back.
        if (!key && t.path.empty()) {
            key = tree.root.add_child(posix::reg::root_name(t.hive));
        }
        if (!key) {
            return ERROR_KEY_DELETED;
        }
        // When edit returns false, update_hive succeeds without writing, and a section added just
        // above is dropped with the tree.
        changed = edit(*key);
        return ERROR_SUCCESS;
    });
}

} // namespace

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                          PHKEY phkResult) {
    // Recorded before any check, so refused calls are in the journal too. A null subkey is
    // recorded as an empty text.
    posix::journal_record(
        "RegOpenKeyExA",
        {static_cast<long long>(reinterpret_cast<intptr_t>(hKey)), ulOptions, samDesired},
        lpSubKey ? lpSubKey : "");
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    Target t;
    if (!resolve(hKey, t)) {
        return ERROR_INVALID_HANDLE;
    }
    LONG rc = append_subkey(lpSubKey, t.path);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    hive::Tree tree;
    rc = load_for_read(t.hive, tree);
    // Must come before the test for a missing key: a hive that exists but may not be read is
    // reported as access denied, not as having no such key.
    if (rc == ERROR_ACCESS_DENIED) {
        return rc;
    }
    // The predefined key itself always exists, even before its hive file does.
    if (!t.path.empty() && (rc != ERROR_SUCCESS || !find_key(tree, t.hive, t.path))) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Checked after the lookup, so a missing key gives ERROR_FILE_NOT_FOUND even when write rights
    // are asked for.
    if ((samDesired & kWriteRights) && !posix::reg::may_write(t.hive)) {
        return ERROR_ACCESS_DENIED;
    }
    *phkResult = new_handle(t.hive, spelled_path(tree, t.hive, t.path), samDesired);
    return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                            DWORD dwOptions, REGSAM samDesired,
                            const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
    (void)Reserved;
    (void)lpClass;              // key classes are not kept
    (void)lpSecurityAttributes; // the hive directory's permissions are the only ones
    posix::journal_record(
        "RegCreateKeyExA",
        {static_cast<long long>(reinterpret_cast<intptr_t>(hKey)), dwOptions, samDesired},
        lpSubKey ? lpSubKey : "");
    if (!phkResult || !lpSubKey) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    Target t;
    if (!resolve(hKey, t)) {
        return ERROR_INVALID_HANDLE;
    }
    // Marks where the handle's own key ends in t.path. For a handle on A and the subkey "B\C" it
    // is 1 while the path grows to 3 names: A must already exist, B and C may be created.
    const size_t base_depth = t.path.size();
    LONG rc = append_subkey(lpSubKey, t.path);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    const bool wants_write = (samDesired & kWriteRights) != 0;
    if (wants_write && !posix::reg::may_write(t.hive)) {
        return ERROR_ACCESS_DENIED;
    }
    bool created = false;
    std::vector<std::string> spelled;
    rc = posix::reg::update_hive(t.hive, [&](hive::Tree& tree, bool& changed) -> LONG {
        hive::Key* key = tree.root.find_child(posix::reg::root_name(t.hive));
        bool make_root = !key;
        // Without the section, a handle below the predefined key names a key that is gone. Only a
        // call relative to the predefined key itself may make the section anew.
        if (make_root && base_depth > 0) {
            return ERROR_KEY_DELETED;
        }
        // Everything below the handle's own key may be created, if the rights allow it.
        hive::Key* k = key;
        size_t i = 0;
        // Walks down as far as keys exist and leaves k on the deepest one, with i counting the
        // names matched. With A and B present in A\B\C it stops at i = 2, and the loop below adds
        // only C.
        for (; k && i < t.path.size(); ++i) {
            hive::Key* next = k->find_child(t.path[i]);
            if (!next) {
                break;
            }
            k = next;
        }
        if (k && i < base_depth) {
            return ERROR_KEY_DELETED;
        }
        // Rights to create matter only when something is missing. If the whole path exists,
        // changed stays false and the file is not rewritten.
        if (make_root || i < t.path.size()) {
            if (!t.predefined && !(t.access & KEY_CREATE_SUB_KEY)) {
                return ERROR_ACCESS_DENIED;
            }
            // A caller that asked for write rights passed this check before the lock was taken.
            // Asking only in the other case also keeps one call from using up two armed
            // RegAccessDenied failures.
            if (!wants_write && !posix::reg::may_write(t.hive)) {
                return ERROR_ACCESS_DENIED;
            }
            if (make_root) {
                k = tree.root.add_child(posix::reg::root_name(t.hive));
            }
            for (; i < t.path.size(); ++i) {
                k = k->add_child(t.path[i]);
                created = true;
            }
            changed = true;
        }
        // Taken here because the tree exists only during the callback, and after the additions so
        // that new keys are found as well.
        spelled = spelled_path(tree, t.hive, t.path);
        return ERROR_SUCCESS;
    });
    // The handle and the disposition are given out only after the save has succeeded, so a failed
    // write leaves *phkResult null.
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    if (lpdwDisposition) {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *phkResult = new_handle(t.hive, std::move(spelled), samDesired);
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    Target t;
    if (!resolve(hKey, t)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(t.access & KEY_QUERY_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    if (lpReserved || (lpData && !lpcbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    hive::Tree tree;
    LONG rc = load_for_read(t.hive, tree);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    const hive::Key* key = find_key(tree, t.hive, t.path);
    if (!key) {
        // A predefined key without a section simply has no values. An opened key was there when
        // its handle was made, so its absence means it was deleted.
        return t.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    }
    // A null name means the same as an empty one, here and in the set and delete calls.
    const hive::Value* v = key->find_value(lpValueName ? lpValueName : "");
    if (!v) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (lpType) {
        *lpType = v->type;
    }
    const DWORD size = static_cast<DWORD>(v->data.size());
    // Without a buffer the call only reports the type and size, and with lpcbData null as well it
    // still tells whether the value exists.
    if (!lpData) {
        if (lpcbData) {
            *lpcbData = size;
        }
        return ERROR_SUCCESS;
    }
    // A 10-byte value and a 4-byte buffer give ERROR_MORE_DATA with *lpcbData set to 10. No data
    // is copied, but the type has already been stored.
    if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (size) {
        std::memcpy(lpData, v->data.data(), size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                           const BYTE* lpData, DWORD cbData) {
    (void)Reserved;
    Target t;
    if (!resolve(hKey, t)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(t.access & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    const char* name = lpValueName ? lpValueName : "";
    if (!hive::valid_value_name(name) || (!lpData && cbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    // A predefined key is never opened, so its rights are checked at the write.
    if (t.predefined && !posix::reg::may_write(t.hive)) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<uint8_t> data(lpData, lpData + cbData);
    return change_key(t, [&](hive::Key& key) { return key.set_value(name, dwType, data); });
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    Target t;
    if (!resolve(hKey, t)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!(t.access & KEY_SET_VALUE)) {
        return ERROR_ACCESS_DENIED;
    }
    if (t.predefined && !posix::reg::may_write(t.hive)) {
        return ERROR_ACCESS_DENIED;
    }
    const char* name = lpValueName ? lpValueName : "";
    bool found = false;
    // The assignment both remembers whether the value was there and tells update_hive whether to
    // write. A missing value therefore leaves the file alone and becomes ERROR_FILE_NOT_FOUND
    // below.
    LONG rc = change_key(t, [&](hive::Key& key) { return found = key.remove_value(name); });
    if (rc == ERROR_SUCCESS && !found) {
        return ERROR_FILE_NOT_FOUND;
    }
    return rc;
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) {
        return ERROR_SUCCESS; // predefined keys are never really open
    }
    if (!posix::handle_cast<RegKey>(hKey, posix::Kind::Key)) {
        return ERROR_INVALID_HANDLE;
    }
    // Nothing has to be saved here, since each change was written to the hive by the call that
    // made it.
    posix::handle_remove(hKey);
    return ERROR_SUCCESS;
}

} // extern "C"
