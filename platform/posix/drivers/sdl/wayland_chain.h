// The canvas's pixels as a Wayland compositor takes them: memory it reads itself (memfd), in
// buffers it holds while it shows them. Apart from the protocol, so that it can be tried
// without a compositor.
#pragma once

#include <cstddef>
#include <vector>

#include <SDL.h>

namespace posix::sdl {

// A window's pixels painted at one fixed address, shown through up to kSlots buffers of the
// same size: the address is always mapped on a buffer the compositor does not hold, so that
// painting never changes what it is reading. A show commits that buffer and moves the address
// to a free one, brought up to date first; with none free the damage waits, painting goes on,
// and the show happens when the compositor gives one back.
class ShmChain {
  public:
    static constexpr int kSlots = 3;

    // What the compositor's side does with a slot: makes its buffer once (fd: the slot's
    // memory), and shows it with the boxes changed since the last show.
    struct Link {
        virtual ~Link() = default;
        virtual bool adopt(int slot, int fd, int width, int height, int stride) = 0;
        virtual bool show(int slot, const std::vector<SDL_Rect>& damage) = 0;
    };

    enum class Result { shown, waiting, failed };

    // Black xRGB pixels (Cairo RGB24) of width x height; nullptr where no memory can be had.
    static ShmChain* create(int width, int height);
    ~ShmChain();
    ShmChain(const ShmChain&) = delete;
    ShmChain& operator=(const ShmChain&) = delete;

    unsigned char* pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }

    // Boxes painted since the last call (pixel coordinates), to be shown.
    void damage(const SDL_Rect* boxes, int count);
    // Shows what waits where a buffer is free. failed: the link refused; nothing more will be
    // shown through it.
    Result flush(Link& link);
    // The compositor gave a slot's buffer back.
    void released(int slot);
    // Forgets the compositor's side (its buffers are gone): every slot free, made again on
    // the next show.
    void forget_link();
    bool waiting() const { return !pending_.empty(); }
    int slots_made() const;
    int current() const { return current_; }
    // The memory of a slot, for a look at what it holds.
    int fd(int slot) const { return slots_[slot].fd; }
    bool held(int slot) const { return slots_[slot].held; }

  private:
    struct Slot {
        int fd = -1;
        bool adopted = false;
        bool held = false;
        bool fresh = true;           // never written: all black, as new memory reads
        std::vector<SDL_Rect> stale; // painted since this slot last had the canvas's pixels
    };

    ShmChain() = default;
    bool make_slot(int slot);
    bool bring_up_to_date(int slot);
    void add(std::vector<SDL_Rect>& boxes, const SDL_Rect& box) const;

    int width_ = 0, height_ = 0, stride_ = 0;
    size_t size_ = 0;
    unsigned char* pixels_ = nullptr;
    int current_ = 0;
    Slot slots_[kSlots];
    std::vector<SDL_Rect> pending_; // painted and not shown yet
};

} // namespace posix::sdl
