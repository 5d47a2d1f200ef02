// The thread message queues: posting, sending, retrieval with key hooks, WM_PAINT and WM_QUIT.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <windows.h>

#include "common/diag.h"
#include "common/handles.h"
#include "drivers/driver.h"
#include "user32/keyboard_internal.h"
#include "user32/window.h"
#include "user32/window_testing.h"

namespace posix {
namespace {

// Windows refuses a posted message past this many in one queue; a held key cannot grow
// memory without end.
constexpr size_t kQueueLimit = 10000;

struct Queue {
    std::deque<MSG> posted; // posted and key messages, in arrival order
    bool quit = false;      // PostQuitMessage was called: WM_QUIT once the posted ones are done
    int quit_code = 0;
};

struct Queues {
    std::mutex mutex;
    std::map<DWORD, Queue> by_thread;
};

Queues& queues() {
    static auto* q = new Queues;
    return *q;
}

IdleHandler g_idle = nullptr;
bool g_log_on = false;

thread_local DWORD t_last_time = 0;
thread_local POINT t_last_pos{};

bool is_key_message(UINT m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

bool in_range(UINT message, UINT lo, UINT hi) {
    return (lo == 0 && hi == 0) || (message >= lo && message <= hi);
}

// A window filter of (HWND)-1 asks for thread messages only; any other selects the window
// and its children.
bool matches(const MSG& m, HWND filter, UINT lo, UINT hi) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) {
            return false;
        }
    } else if (filter && !window_within(m.hwnd, filter)) {
        return false;
    }
    return in_range(m.message, lo, hi);
}

MSG make_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    m.time = static_cast<DWORD>(driver().now_ms());
    m.pt = cursor_position();
    return m;
}

bool post_to(DWORD thread, const MSG& m) {
    Queues& qs = queues();
    std::lock_guard<std::mutex> lock(qs.mutex);
    Queue& q = qs.by_thread[thread];
    if (q.posted.size() >= kQueueLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    // Like Windows, keep only the newest pointer position of a window: a moving mouse does
    // not fill the queue.
    if (m.message == WM_MOUSEMOVE && !q.posted.empty() && q.posted.back().message == WM_MOUSEMOVE &&
        q.posted.back().hwnd == m.hwnd) {
        q.posted.back() = m;
        return true;
    }
    q.posted.push_back(m);
    return true;
}

// The first window of this thread that needs painting and passes the filter.
HWND window_to_paint(HWND filter) {
    DWORD me = GetCurrentThreadId();
    for (HWND hwnd : window_list()) {
        Window* w = window_from(hwnd);
        bool wanted =
            !filter || (filter != reinterpret_cast<HWND>(-1) && window_within(hwnd, filter));
        if (w && w->thread == me && w->has_invalid && window_visible(w) && wanted) {
            return hwnd;
        }
    }
    return nullptr;
}

// Takes (or, without remove, looks at) the next message for the filter, in the order
// Windows gives them: posted and input messages, then WM_QUIT, then WM_PAINT.
bool retrieve(MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
    for (;;) {
        MSG m{};
        bool found = false;
        {
            Queues& qs = queues();
            std::lock_guard<std::mutex> lock(qs.mutex);
            Queue& q = qs.by_thread[GetCurrentThreadId()];
            for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
                if (matches(*it, filter, lo, hi)) {
                    m = *it;
                    if (remove) {
                        q.posted.erase(it);
                    }
                    found = true;
                    break;
                }
            }
            if (!found && q.quit && in_range(WM_QUIT, lo, hi)) {
                m = make_message(nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0);
                if (remove) {
                    q.quit = false;
                }
                *out = m;
                return true;
            }
        }
        if (found) {
            if (remove && is_key_message(m.message)) {
                // The thread's key state follows the key message being handled, even one a
                // hook then throws away, so that no key seems held for ever.
                thread_key_message(m.message, m.wParam, m.lParam);
                if (run_thread_keyboard_hooks(m.wParam, m.lParam)) {
                    continue;
                }
            }
            *out = m;
            if (remove) {
                t_last_time = m.time;
                t_last_pos = m.pt;
            }
            return true;
        }
        if (in_range(WM_PAINT, lo, hi)) {
            if (HWND hwnd = window_to_paint(filter)) {
                *out = make_message(hwnd, WM_PAINT, 0, 0); // stays until the window is validated
                return true;
            }
        }
        return false;
    }
}

bool queue_has_work() {
    {
        Queues& qs = queues();
        std::lock_guard<std::mutex> lock(qs.mutex);
        Queue& q = qs.by_thread[GetCurrentThreadId()];
        if (!q.posted.empty() || q.quit) {
            return true;
        }
    }
    return window_to_paint(nullptr) != nullptr;
}

// Waits for desktop input; when the driver has none and never will, asks the idle handler.
void wait_for_input() {
    if (driver().pump(-1)) {
        return;
    }
    if (g_idle) {
        g_idle();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool bad_filter(HWND filter) {
    if (filter && filter != reinterpret_cast<HWND>(-1) && !window_from(filter)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return true;
    }
    return false;
}

} // namespace

bool queue_key_message(UINT message, WPARAM vk, LPARAM lparam) {
    HWND target = GetFocus();
    if (!target) {
        target = GetActiveWindow();
    }
    Window* w = window_from(target);
    if (!w) {
        return false;
    }
    return post_to(w->thread, make_message(target, message, vk, lparam));
}

void queue_purge_window(HWND hwnd) {
    Queues& qs = queues();
    std::lock_guard<std::mutex> lock(qs.mutex);
    for (auto& [thread, q] : qs.by_thread) {
        (void)thread;
        for (auto it = q.posted.begin(); it != q.posted.end();) {
            it = it->hwnd == hwnd ? q.posted.erase(it) : it + 1;
        }
    }
}

LRESULT window_call(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (g_log_on) {
        message_log().push_back(LoggedMessage{hwnd, message, wparam, lparam});
    }
    WNDPROC proc = w->proc ? w->proc : DefWindowProcA;
    return proc(hwnd, message, wparam, lparam);
}

void set_idle_handler(IdleHandler handler) {
    g_idle = handler;
}

void run_idle_handler() {
    if (g_idle) {
        g_idle();
    }
}

void message_log_enable(bool on) {
    g_log_on = on;
    if (on) {
        message_log().clear();
    }
}

std::vector<LoggedMessage>& message_log() {
    static auto* log = new std::vector<LoggedMessage>;
    return *log;
}

void user32_reset() {
    std::vector<HWND> all = window_list();
    for (HWND hwnd : all) {
        Window* w = window_from(hwnd);
        HFONT font = w ? w->dialog_font : nullptr;
        handle_remove(hwnd);
        if (font) {
            DeleteObject(font);
        }
    }
    {
        Queues& qs = queues();
        std::lock_guard<std::mutex> lock(qs.mutex);
        qs.by_thread.clear();
    }
    focus_reset();
    sysparams_reset();
    sink_reset();
    g_log_on = false;
    message_log().clear();
    g_idle = nullptr;
}

} // namespace posix

using namespace posix;

extern "C" {

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!hwnd) {
        return PostThreadMessageA(GetCurrentThreadId(), message, wparam, lparam);
    }
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (fault_hit(FaultPoint::PostMessageA)) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return post_to(w->thread, make_message(hwnd, message, wparam, lparam));
}

BOOL WINAPI PostThreadMessageA(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam) {
    if (thread != GetCurrentThreadId()) {
        // Only a thread that has used its queue has one.
        Queues& qs = queues();
        std::lock_guard<std::mutex> lock(qs.mutex);
        if (!qs.by_thread.count(thread)) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
    }
    return post_to(thread, make_message(nullptr, message, wparam, lparam));
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Every window lives on the program's one thread: a send is a direct call.
    return window_call(hwnd, message, wparam, lparam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam,
                               LPARAM lparam) {
    return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND filter, UINT lo, UINT hi) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (bad_filter(filter)) {
        return -1;
    }
    driver().pump(0); // let in what the desktop already reported
    for (;;) {
        if (retrieve(msg, filter, lo, hi, true)) {
            return msg->message != WM_QUIT;
        }
        wait_for_input();
        if (bad_filter(filter)) {
            return -1;
        }
    }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND filter, UINT lo, UINT hi, UINT flags) {
    if (!msg || bad_filter(filter)) {
        return FALSE;
    }
    driver().pump(0);
    return retrieve(msg, filter, lo, hi, (flags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WINAPI WaitMessage(void) {
    driver().pump(0);
    while (!queue_has_work()) {
        wait_for_input();
    }
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    // No WM_CHAR is made: the program reads key-downs only.
    return msg && is_key_message(msg->message);
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) {
        return 0;
    }
    return window_call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int code) {
    Queues& qs = queues();
    std::lock_guard<std::mutex> lock(qs.mutex);
    Queue& q = qs.by_thread[GetCurrentThreadId()];
    q.quit = true;
    q.quit_code = code;
}

DWORD WINAPI GetMessageTime(void) {
    return t_last_time;
}

LONG WINAPI GetMessagePos(void) {
    return MAKELONG(static_cast<SHORT>(t_last_pos.x), static_cast<SHORT>(t_last_pos.y));
}

} // extern "C"
