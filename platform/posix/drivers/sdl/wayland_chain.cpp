// The canvas's pixels in memory a Wayland compositor reads itself, moved between buffers so
// that the one being painted is never the one being read.
#include "drivers/sdl/wayland_chain.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

namespace posix::sdl {
namespace {

// More boxes than this waiting for one buffer become the box around them: a compositor that
// keeps its buffers for long must not make the list grow without end.
constexpr size_t kMaxBoxes = 32;

int new_memory(size_t size) {
    const int fd = memfd_create("bonkaboo-canvas", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const unsigned char* from, size_t length, off_t at) {
    while (length > 0) {
        const ssize_t n = pwrite(fd, from, length, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        from += n;
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Whether n bytes of xRGB pixels are all black, whatever their unused byte: new memory
// (zeros) shows the same as the black Cairo paints (0xFF000000).
bool all_black(const unsigned char* p, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t px;
        std::memcpy(&px, p + i, 4);
        if (px & 0x00FFFFFFu) {
            return false;
        }
    }
    return true;
}

} // namespace

ShmChain* ShmChain::create(int width, int height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    auto* c = new ShmChain;
    c->width_ = width;
    c->height_ = height;
    c->stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    c->size_ = static_cast<size_t>(c->stride_) * static_cast<size_t>(height);
    if (!c->make_slot(0)) {
        delete c;
        return nullptr;
    }
    void* at = mmap(nullptr, c->size_, PROT_READ | PROT_WRITE, MAP_SHARED, c->slots_[0].fd, 0);
    if (at == MAP_FAILED) {
        delete c;
        return nullptr;
    }
    c->pixels_ = static_cast<unsigned char*>(at);
    return c;
}

ShmChain::~ShmChain() {
    if (pixels_) {
        munmap(pixels_, size_);
    }
    for (Slot& s : slots_) {
        if (s.fd >= 0) {
            close(s.fd);
        }
    }
}

bool ShmChain::make_slot(int slot) {
    // New memory reads as zeros: black. Whatever the canvas holds already is stale there.
    slots_[slot].fd = new_memory(size_);
    slots_[slot].fresh = true;
    slots_[slot].stale.assign(1, SDL_Rect{0, 0, width_, height_});
    return slots_[slot].fd >= 0;
}

int ShmChain::slots_made() const {
    int n = 0;
    for (const Slot& s : slots_) {
        n += s.fd >= 0;
    }
    return n;
}

void ShmChain::add(std::vector<SDL_Rect>& boxes, const SDL_Rect& box) const {
    const SDL_Rect all{0, 0, width_, height_};
    SDL_Rect r;
    if (!SDL_IntersectRect(&box, &all, &r)) {
        return;
    }
    for (const SDL_Rect& b : boxes) {
        SDL_Rect u;
        if (SDL_IntersectRect(&b, &r, &u) && SDL_RectEquals(&u, &r)) {
            return; // already inside one
        }
    }
    boxes.push_back(r);
    if (boxes.size() > kMaxBoxes) {
        SDL_Rect around = boxes[0];
        for (const SDL_Rect& b : boxes) {
            SDL_UnionRect(&around, &b, &around);
        }
        boxes.assign(1, around);
    }
}

void ShmChain::damage(const SDL_Rect* boxes, int count) {
    for (int i = 0; i < count; ++i) {
        add(pending_, boxes[i]);
    }
}

bool ShmChain::bring_up_to_date(int slot) {
    Slot& s = slots_[slot];
    // Only until the first write: a copy cut short leaves its boxes stale, to be copied whole.
    const bool fresh = s.fresh;
    s.fresh = false;
    for (const SDL_Rect& r : s.stale) {
        const off_t first = static_cast<off_t>(r.y) * stride_;
        // A box of nearly the whole width goes as whole rows, in one write: the canvas is
        // current everywhere, so the pixels beside the box are right too. Narrower ones go row
        // by row, so as not to copy much more than was painted.
        // New memory is black already: there, the canvas's black rows need no copy (at
        // start, when the canvas is mostly black, most of a screen's worth for each buffer).
        // What the compositor shows is the same; only the unused byte may differ.
        if (r.w * 4 >= stride_ / 4 * 3) {
            if (!fresh) {
                if (!write_all(s.fd, pixels_ + first, static_cast<size_t>(r.h) * stride_, first)) {
                    return false;
                }
                continue;
            }
            for (int y = r.y; y < r.y + r.h;) {
                const auto row = [&](int at) {
                    return pixels_ + static_cast<ptrdiff_t>(at) * stride_;
                };
                if (all_black(row(y), static_cast<size_t>(stride_))) {
                    ++y;
                    continue;
                }
                int end = y + 1;
                while (end < r.y + r.h && !all_black(row(end), static_cast<size_t>(stride_))) {
                    ++end;
                }
                if (!write_all(s.fd, row(y), static_cast<size_t>(end - y) * stride_,
                               static_cast<off_t>(y) * stride_)) {
                    return false;
                }
                y = end;
            }
            continue;
        }
        for (int y = r.y; y < r.y + r.h; ++y) {
            const off_t at = static_cast<off_t>(y) * stride_ + static_cast<off_t>(r.x) * 4;
            const size_t length = static_cast<size_t>(r.w) * 4;
            if (fresh && all_black(pixels_ + at, length)) {
                continue;
            }
            if (!write_all(s.fd, pixels_ + at, length, at)) {
                return false;
            }
        }
    }
    s.stale.clear();
    return true;
}

ShmChain::Result ShmChain::flush(Link& link) {
    if (pending_.empty()) {
        return Result::shown;
    }
    Slot& now = slots_[current_];
    if (!now.adopted) {
        if (!link.adopt(current_, now.fd, width_, height_, stride_)) {
            return Result::failed;
        }
        now.adopted = true;
    }
    // Where the painting goes on once this slot is shown: a free one, else a new one.
    int next = -1;
    for (int i = 0; i < kSlots && next < 0; ++i) {
        if (i != current_ && slots_[i].fd >= 0 && !slots_[i].held) {
            next = i;
        }
    }
    for (int i = 0; i < kSlots && next < 0; ++i) {
        if (i != current_ && slots_[i].fd < 0 && make_slot(i)) {
            next = i;
        }
    }
    if (next < 0) {
        return Result::waiting; // shown when the compositor gives a buffer back
    }
    Slot& then = slots_[next];
    if (!then.adopted) {
        if (!link.adopt(next, then.fd, width_, height_, stride_)) {
            return Result::failed;
        }
        then.adopted = true;
    }
    if (!link.show(current_, pending_)) {
        return Result::failed;
    }
    now.held = true;
    for (int i = 0; i < kSlots; ++i) {
        if (i != current_ && slots_[i].fd >= 0) {
            for (const SDL_Rect& r : pending_) {
                add(slots_[i].stale, r);
            }
        }
    }
    pending_.clear();
    if (!bring_up_to_date(next)) {
        // Shown already; the painting stays where it is until a copy can be had.
        return Result::shown;
    }
    // The same address, now on the free slot: the surface painting there sees the same
    // pixels, and the compositor reads the shown one undisturbed.
    void* at = mmap(pixels_, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, then.fd, 0);
    if (at == MAP_FAILED) {
        // The old mapping may be gone with the failure: put it back, or nothing can go on.
        at = mmap(pixels_, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, now.fd, 0);
        if (at == MAP_FAILED) {
            std::fputs("bonkaboo: the canvas's memory cannot be mapped again\n", stderr);
            std::abort();
        }
        return Result::shown;
    }
    current_ = next;
    return Result::shown;
}

void ShmChain::released(int slot) {
    if (slot >= 0 && slot < kSlots) {
        slots_[slot].held = false;
    }
}

void ShmChain::forget_link() {
    for (Slot& s : slots_) {
        s.adopted = false;
        s.held = false;
    }
}

} // namespace posix::sdl
