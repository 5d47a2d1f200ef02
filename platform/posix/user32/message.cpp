// The thread message queues: posting, sending, retrieval with key hooks, WM_PAINT and WM_QUIT.
#include <algorithm>
#include <chrono>
#include <cstdint>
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

struct Entry {
    MSG msg;
    uint64_t seq;            // arrival order, rising: entries stay sorted by it
    int key = -1;            // the physical key (VK_LSHIFT ... for modifiers) of a key message from
                             // the input sink; -1 for anything posted
    bool spare = false;      // a key transition queued past the limit
    bool state_only = false; // its window went away: it still moves the key state, unseen
};

// A key as the thread will know it once every queued message of it has been taken.
struct KeyTrack {
    bool down = false;
    uint64_t last = 0;       // its newest queued message
    uint64_t transition = 0; // its newest queued message that changes its state
};

struct Queue {
    std::deque<Entry> posted; // posted and key messages, in arrival order
    uint64_t next_seq = 1;
    KeyTrack keys[256];
    uint64_t last_modifier_change = 0; // the newest queued Shift, Ctrl or Alt transition
    bool quit = false; // PostQuitMessage was called: WM_QUIT once the posted ones are done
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

bool is_key_down(UINT m) {
    return m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
}

void append(Queue& q, const MSG& m, int key, bool spare) {
    Entry e{m, q.next_seq++};
    e.key = key;
    e.spare = spare;
    q.posted.push_back(e);
}

// The queued entry with this arrival number, or the end.
std::deque<Entry>::iterator find_entry(Queue& q, uint64_t seq) {
    auto it = std::lower_bound(q.posted.begin(), q.posted.end(), seq,
                               [](const Entry& e, uint64_t s) { return e.seq < s; });
    return it != q.posted.end() && it->seq == seq ? it : q.posted.end();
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
    if (m.message == WM_MOUSEMOVE && !q.posted.empty() &&
        q.posted.back().msg.message == WM_MOUSEMOVE && q.posted.back().msg.hwnd == m.hwnd) {
        q.posted.back().msg = m;
        return true;
    }
    append(q, m, -1, false);
    return true;
}

// A key message from the input sink. A run of auto-repeats becomes one message with a repeat
// count, as on Windows; past the limit, presses of keys are what gets dropped, never a change
// of a key's state that the thread would otherwise miss, so that once the queue is drained
// the thread's key state is the keys' own.
bool post_key(DWORD thread, const MSG& m, UINT key) {
    Queues& qs = queues();
    std::lock_guard<std::mutex> lock(qs.mutex);
    Queue& q = qs.by_thread[thread];
    KeyTrack& k = q.keys[key & 0xFF];
    const bool down = is_key_down(m.message);
    const bool full = q.posted.size() >= kQueueLimit;
    if (down == k.down) {
        // No change of the key as the thread will know it: an auto-repeat, or the release of
        // a press that was dropped. A repeat joins its key's waiting key-down when no Shift,
        // Ctrl or Alt changed in between.
        auto it = down ? find_entry(q, k.last) : q.posted.end();
        if (it != q.posted.end() && !it->state_only && it->msg.message == m.message &&
            it->msg.hwnd == m.hwnd && q.last_modifier_change <= k.last) {
            const LPARAM count = it->msg.lParam & 0xFFFF;
            if (count < 0xFFFF) {
                it->msg.lParam = (it->msg.lParam & ~LPARAM{0xFFFF}) | (count + 1);
            }
            return true;
        }
        if (full) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
        k.last = q.next_seq;
        append(q, m, static_cast<int>(key), false);
        return true;
    }
    if (full) {
        auto it = find_entry(q, k.transition);
        if (it != q.posted.end() && it->spare && k.last == k.transition) {
            // Changed and changed back while past the limit: both go, and the key stays as the
            // thread will have it. At most one spare change per key is ever waiting.
            q.posted.erase(it);
            k.down = down;
            k.last = k.transition = 0;
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return false;
        }
    }
    k.down = down;
    k.last = k.transition = q.next_seq;
    if (modifier_of(key)) {
        q.last_modifier_change = q.next_seq;
    }
    append(q, m, static_cast<int>(key), full);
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
            for (auto it = q.posted.begin(); it != q.posted.end();) {
                if (it->state_only) {
                    if (remove) {
                        // The key state passes it as it would have passed the message.
                        thread_key_message(it->msg.message, it->msg.wParam, it->msg.lParam);
                        it = q.posted.erase(it);
                    } else {
                        ++it;
                    }
                    continue;
                }
                if (matches(it->msg, filter, lo, hi)) {
                    m = it->msg;
                    if (remove) {
                        q.posted.erase(it);
                    }
                    found = true;
                    break;
                }
                ++it;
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
        if (q.quit || std::any_of(q.posted.begin(), q.posted.end(),
                                  [](const Entry& e) { return !e.state_only; })) {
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
    return post_key(w->thread, make_message(target, message, vk, lparam), message_key(vk, lparam));
}

void queue_purge_window(HWND hwnd) {
    Queues& qs = queues();
    std::lock_guard<std::mutex> lock(qs.mutex);
    for (auto& [thread, q] : qs.by_thread) {
        (void)thread;
        for (auto it = q.posted.begin(); it != q.posted.end();) {
            if (it->msg.hwnd != hwnd) {
                ++it;
            } else if (it->key >= 0) {
                // A key's message is not delivered, but its key still went down or up.
                it->state_only = true;
                ++it;
            } else {
                it = q.posted.erase(it);
            }
        }
    }
}

LRESULT window_call(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* w = window_from(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (message_log_on()) {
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

void message_reset() {
    {
        Queues& qs = queues();
        std::lock_guard<std::mutex> lock(qs.mutex);
        qs.by_thread.clear();
    }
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
