// Keyboard hooks: the desktop-wide low-level chain and the per-thread keyboard chain.
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "common/diag.h"
#include "common/handles.h"
#include "drivers/driver.h"
#include "user32/input_testing.h"
#include "user32/keyboard_internal.h"

namespace posix {
namespace {

struct Hook : Object {
    Hook() : Object(Kind::Hook) {}
    int id = 0;
    HOOKPROC proc = nullptr;
    DWORD thread = 0; // 0: every thread of the desktop
    uint64_t serial = 0;
};

// Hooks by install order: a chain runs from the highest serial down. Walking by serial
// rather than by position keeps a running chain valid when a hook is removed or added.
std::map<uint64_t, HHOOK>& installed() {
    static auto* m = new std::map<uint64_t, HHOOK>;
    return *m;
}
uint64_t g_next_serial = 1;

// Where each running chain stands, innermost last, so that CallNextHookEx (which, as on
// current Windows, ignores its handle) knows which hook comes next.
struct Frame {
    int id;
    DWORD thread;
    uint64_t current; // serial of the hook being called; UINT64_MAX before the first
};
thread_local std::vector<Frame> t_frames;

bool applies(const Hook* h, int id, DWORD thread) {
    return h->id == id && (h->thread == 0 || h->thread == thread);
}

// The next older hook of the frame's chain, or nullptr at the end of the chain.
Hook* next_hook(const Frame& f) {
    auto& m = installed();
    auto it = m.lower_bound(f.current);
    while (it != m.begin()) {
        --it;
        Hook* h = handle_cast<Hook>(it->second, Kind::Hook);
        if (h && applies(h, f.id, f.thread)) {
            return h;
        }
    }
    return nullptr;
}

// Calls the hook after the frame's current one; 0 when there is none.
LRESULT call_next(size_t frame, int code, WPARAM wparam, LPARAM lparam) {
    Hook* h = next_hook(t_frames[frame]);
    if (!h) {
        return 0;
    }
    HOOKPROC proc = h->proc; // the hook may remove itself while it runs
    uint64_t saved = t_frames[frame].current;
    t_frames[frame].current = h->serial;
    LRESULT r = proc(code, wparam, lparam);
    t_frames[frame].current = saved;
    return r;
}

LRESULT run_chain(int id, int code, WPARAM wparam, LPARAM lparam) {
    t_frames.push_back(Frame{id, GetCurrentThreadId(), UINT64_MAX});
    size_t frame = t_frames.size() - 1;
    LRESULT r = call_next(frame, code, wparam, lparam);
    t_frames.pop_back();
    return r;
}

bool global_only(int id) {
    return id == WH_JOURNALRECORD || id == WH_JOURNALPLAYBACK || id == WH_SYSMSGFILTER ||
           id == WH_KEYBOARD_LL || id == WH_MOUSE_LL;
}

bool thread_exists(DWORD thread) {
    if (thread == GetCurrentThreadId()) {
        return true;
    }
    std::string task = "/proc/self/task/" + std::to_string(thread);
    return access(task.c_str(), F_OK) == 0;
}

} // namespace

bool run_lowlevel_keyboard_hooks(WPARAM message, KBDLLHOOKSTRUCT* info) {
    return run_chain(WH_KEYBOARD_LL, HC_ACTION, message, reinterpret_cast<LPARAM>(info)) != 0;
}

bool run_thread_keyboard_hooks(WPARAM vk, LPARAM lparam) {
    return run_chain(WH_KEYBOARD, HC_ACTION, vk, lparam) != 0;
}

int hook_count(int id_hook) {
    int n = 0;
    for (auto& [serial, handle] : installed()) {
        (void)serial;
        Hook* h = handle_cast<Hook>(handle, Kind::Hook);
        n += h && h->id == id_hook;
    }
    return n;
}

int lowlevel_hook_count() {
    return hook_count(WH_KEYBOARD_LL);
}

void remove_all_hooks() {
    std::vector<HHOOK> all;
    for (auto& [serial, handle] : installed()) {
        (void)serial;
        all.push_back(handle);
    }
    for (HHOOK h : all) {
        UnhookWindowsHookEx(h);
    }
}

} // namespace posix

extern "C" {

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
    if (idHook < WH_MSGFILTER || idHook > WH_MOUSE_LL) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!lpfn) {
        SetLastError(ERROR_INVALID_FILTER_PROC);
        return nullptr;
    }
    if (dwThreadId != 0 && posix::global_only(idHook)) {
        SetLastError(ERROR_GLOBAL_ONLY_HOOK);
        return nullptr;
    }
    if (idHook != WH_KEYBOARD && idHook != WH_KEYBOARD_LL) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED); // no other hook is ever called here
        return nullptr;
    }
    if (dwThreadId != 0 && !posix::thread_exists(dwThreadId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A desktop-wide hook other than a low-level one lives in a module loaded into others.
    if (dwThreadId == 0 && idHook != WH_KEYBOARD_LL && !hmod) {
        SetLastError(ERROR_HOOK_NEEDS_HMOD);
        return nullptr;
    }
    if (posix::fault_hit(posix::FaultPoint::SetWindowsHookExA)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool first_lowlevel = idHook == WH_KEYBOARD_LL && posix::lowlevel_hook_count() == 0;
    auto hook = std::make_unique<posix::Hook>();
    hook->id = idHook;
    hook->proc = lpfn;
    hook->thread = dwThreadId;
    hook->serial = posix::g_next_serial++;
    uint64_t serial = hook->serial;
    HHOOK h = static_cast<HHOOK>(posix::handle_add(std::move(hook)));
    posix::installed().emplace(serial, h);
    if (first_lowlevel) {
        // The desktop's keyboard is held from the first low-level hook on.
        posix::driver().hold_keyboard(true);
    }
    return h;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
    posix::Hook* hook = posix::handle_cast<posix::Hook>(hhk, posix::Kind::Hook);
    if (!hook) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    int id = hook->id;
    posix::installed().erase(hook->serial);
    posix::handle_remove(hhk);
    if (id == WH_KEYBOARD_LL && posix::lowlevel_hook_count() == 0) {
        posix::driver().hold_keyboard(false);
    }
    return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
    if (posix::t_frames.empty()) {
        return 0; // not called from within a hook
    }
    return posix::call_next(posix::t_frames.size() - 1, nCode, wParam, lParam);
}

} // extern "C"
