// The canvas's buffers for a Wayland compositor: what each show puts before the compositor,
// that painting never touches a buffer it holds, and that a compositor keeping its buffers
// stops nothing but the showing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

#include "drivers/sdl/wayland_chain.h"

namespace {

using posix::sdl::ShmChain;

std::vector<uint32_t> read_slot(const ShmChain& c, int slot) {
    std::vector<uint32_t> px(static_cast<size_t>(c.stride() / 4) * c.height());
    const ssize_t n = pread(c.fd(slot), px.data(), px.size() * 4, 0);
    EXPECT_EQ(n, static_cast<ssize_t>(px.size() * 4));
    return px;
}

std::vector<uint32_t> read_canvas(const ShmChain& c) {
    std::vector<uint32_t> px(static_cast<size_t>(c.stride() / 4) * c.height());
    std::memcpy(px.data(), c.pixels(), px.size() * 4);
    return px;
}

// Paints a box, clipped to the canvas, and says so.
void paint(ShmChain& c, const SDL_Rect& box, uint32_t color) {
    const SDL_Rect all{0, 0, c.width(), c.height()};
    SDL_Rect r;
    if (!SDL_IntersectRect(&box, &all, &r)) {
        return;
    }
    for (int y = r.y; y < r.y + r.h; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(c.pixels() + static_cast<ptrdiff_t>(y) * c.stride());
        for (int x = r.x; x < r.x + r.w; ++x) {
            row[x] = color;
        }
    }
    c.damage(&r, 1);
}

// When the compositor gives a buffer back.
enum class Gives { at_once, when_replaced, never };

// A compositor's side: what each show put before it, and which buffers it holds.
struct FakeLink : ShmChain::Link {
    ShmChain* chain = nullptr;
    Gives gives = Gives::at_once;
    bool refuse = false;
    int adopted = 0;
    struct Shown {
        int slot;
        std::vector<SDL_Rect> damage;
        std::vector<uint32_t> pixels; // the slot's memory when it was shown
    };
    std::vector<Shown> shows;
    int showing = -1; // the slot on screen

    bool adopt(int, int fd, int, int, int) override {
        ++adopted;
        return !refuse && fd >= 0;
    }
    bool show(int slot, const std::vector<SDL_Rect>& damage) override {
        shows.push_back(Shown{slot, damage, read_slot(*chain, slot)});
        const int before = showing;
        showing = slot;
        if (gives == Gives::when_replaced && before >= 0 && before != slot) {
            pending_release = before; // handed back after this show, as a compositor would
        }
        return true;
    }
    // A release that arrives as an event, after the show that caused it.
    int pending_release = -1;
    void deliver() {
        if (gives == Gives::at_once && !shows.empty()) {
            chain->released(shows.back().slot);
        }
        if (pending_release >= 0) {
            chain->released(pending_release);
            pending_release = -1;
        }
    }
};

bool covered(const std::vector<SDL_Rect>& boxes, int x, int y) {
    for (const SDL_Rect& r : boxes) {
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
            return true;
        }
    }
    return false;
}

struct Case {
    Gives gives;
    int slots_at_most; // memory made for buffers
    bool ever_waits;
    size_t shows; // of the 60 strokes
};

class ChainByCompositor : public ::testing::TestWithParam<Case> {};

// Strokes of random boxes, each shown: every show puts exactly the canvas of that moment
// before the compositor, damage covering every pixel changed since the one before; a buffer
// the compositor holds keeps what it was shown with while painting goes on.
TEST_P(ChainByCompositor, ShowsTheCanvasAndNeverPaintsAHeldBuffer) {
    const Case k = GetParam();
    std::unique_ptr<ShmChain> chain(ShmChain::create(97, 61));
    ASSERT_TRUE(chain);
    FakeLink link;
    link.chain = chain.get();
    link.gives = k.gives;
    std::mt19937 rng(7);
    std::vector<uint32_t> on_screen(read_canvas(*chain)); // black, as the compositor starts
    bool waited = false;
    for (int stroke = 0; stroke < 60; ++stroke) {
        const size_t shows_before = link.shows.size();
        const int x = static_cast<int>(rng() % 90), y = static_cast<int>(rng() % 55);
        paint(*chain,
              SDL_Rect{x, y, 1 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 20)},
              0xFF000000u | (rng() & 0xFFFFFF));
        const ShmChain::Result r = chain->flush(link);
        ASSERT_NE(r, ShmChain::Result::failed);
        waited = waited || r == ShmChain::Result::waiting;
        EXPECT_EQ(r == ShmChain::Result::waiting, chain->waiting());
        // Painting goes to a buffer the compositor does not hold.
        EXPECT_FALSE(chain->held(chain->current())) << "stroke " << stroke;
        if (link.shows.size() > shows_before) {
            const auto& s = link.shows.back();
            EXPECT_EQ(s.pixels, read_canvas(*chain)) << "stroke " << stroke;
            for (int py = 0; py < chain->height(); ++py) {
                for (int px = 0; px < chain->stride() / 4; ++px) {
                    const size_t i = static_cast<size_t>(py) * (chain->stride() / 4) + px;
                    if (px < chain->width() && s.pixels[i] != on_screen[i]) {
                        ASSERT_TRUE(covered(s.damage, px, py))
                            << "stroke " << stroke << ": (" << px << ", " << py << ") changed "
                            << "without damage";
                    }
                }
            }
            on_screen = s.pixels;
        }
        // Every buffer still held keeps what it was last shown with.
        for (int slot = 0; slot < ShmChain::kSlots; ++slot) {
            if (!chain->held(slot)) {
                continue;
            }
            const FakeLink::Shown* last = nullptr;
            for (const auto& s : link.shows) {
                last = s.slot == slot ? &s : last;
            }
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(read_slot(*chain, slot), last->pixels)
                << "stroke " << stroke << ": painted into held buffer " << slot;
        }
        link.deliver();
        if (chain->waiting()) {
            ASSERT_NE(chain->flush(link), ShmChain::Result::failed);
        }
    }
    EXPECT_LE(chain->slots_made(), k.slots_at_most);
    EXPECT_EQ(waited, k.ever_waits);
    EXPECT_EQ(link.shows.size(), k.shows);
    EXPECT_LE(link.adopted, chain->slots_made());
}

INSTANTIATE_TEST_SUITE_P(Compositors, ChainByCompositor,
                         ::testing::Values(Case{Gives::at_once, 2, false, 60},
                                           Case{Gives::when_replaced, 3, false, 60},
                                           Case{Gives::never, 3, true, 2}));

// A compositor that keeps every buffer: two shows, then the painting goes on unshown and the
// damage waits; the first buffer given back shows all of it at once.
TEST(ShmChain, WhatWaitsForAHeldBufferIsShownWhenOneComesBack) {
    std::unique_ptr<ShmChain> chain(ShmChain::create(64, 48));
    ASSERT_TRUE(chain);
    FakeLink link;
    link.chain = chain.get();
    link.gives = Gives::never;
    paint(*chain, SDL_Rect{0, 0, 64, 48}, 0xFF101010u);
    ASSERT_EQ(chain->flush(link), ShmChain::Result::shown);
    paint(*chain, SDL_Rect{1, 1, 5, 5}, 0xFF202020u);
    ASSERT_EQ(chain->flush(link), ShmChain::Result::shown);
    // Far more boxes than the list keeps: they become one around them.
    for (int i = 0; i < 100; ++i) {
        paint(*chain, SDL_Rect{(i * 7) % 60, (i * 5) % 44, 3, 3}, 0xFF000000u | (i * 0x010203u));
        ASSERT_EQ(chain->flush(link), ShmChain::Result::waiting);
    }
    EXPECT_EQ(link.shows.size(), 2u);
    const std::vector<uint32_t> painted = read_canvas(*chain);
    chain->released(link.shows[0].slot);
    ASSERT_EQ(chain->flush(link), ShmChain::Result::shown);
    ASSERT_EQ(link.shows.size(), 3u);
    EXPECT_EQ(link.shows.back().pixels, painted);
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(covered(link.shows.back().damage, (i * 7) % 60 + 1, (i * 5) % 44 + 1)) << i;
    }
    EXPECT_FALSE(chain->waiting());
}

TEST(ShmChain, ARefusedBufferFailsAndNothingIsShown) {
    std::unique_ptr<ShmChain> chain(ShmChain::create(16, 16));
    ASSERT_TRUE(chain);
    FakeLink link;
    link.chain = chain.get();
    link.refuse = true;
    paint(*chain, SDL_Rect{0, 0, 4, 4}, 0xFFFFFFFFu);
    EXPECT_EQ(chain->flush(link), ShmChain::Result::failed);
    EXPECT_TRUE(link.shows.empty());
    EXPECT_EQ(ShmChain::create(0, 10), nullptr);
}

// The compositor's buffers gone (a new surface, or its connection closed): every slot is free
// again and the next show makes them anew.
TEST(ShmChain, AForgottenLinkMakesItsBuffersAgain) {
    std::unique_ptr<ShmChain> chain(ShmChain::create(16, 16));
    ASSERT_TRUE(chain);
    FakeLink link;
    link.chain = chain.get();
    link.gives = Gives::never;
    for (int i = 0; i < 3; ++i) {
        paint(*chain, SDL_Rect{i, i, 2, 2}, 0xFF00FF00u);
        chain->flush(link);
    }
    ASSERT_TRUE(chain->waiting());
    const int adopted = link.adopted;
    chain->forget_link();
    EXPECT_EQ(chain->flush(link), ShmChain::Result::shown);
    EXPECT_GT(link.adopted, adopted);
    EXPECT_EQ(link.shows.back().pixels, read_canvas(*chain));
}

} // namespace

// The colours of pixels, without the byte xRGB leaves unused.
std::vector<uint32_t> colours(std::vector<uint32_t> px) {
    for (uint32_t& p : px) {
        p &= 0x00FFFFFFu;
    }
    return px;
}

// A new buffer is black already: it gets only the canvas's rows that are not (Cairo's black,
// 0xFF000000, shows as new memory does), which leaves its memory unmade there (a hole, for the
// system). A box painted black again later is copied like any other, to buffers that held its
// colour.
TEST(ShmChain, ANewBufferGetsOnlyWhatIsNotBlack) {
    std::unique_ptr<ShmChain> chain(ShmChain::create(256, 64)); // 1 KiB rows: 4 to a page
    ASSERT_TRUE(chain);
    FakeLink link;
    link.chain = chain.get();
    link.gives = Gives::at_once;
    paint(*chain, SDL_Rect{0, 0, 256, 64}, 0xFF000000u); // a whole black screen, as at start
    paint(*chain, SDL_Rect{100, 40, 20, 4}, 0xFFFFFFFFu);
    ASSERT_EQ(chain->flush(link), ShmChain::Result::shown);
    const int next = chain->current();
    ASSERT_NE(next, link.shows.back().slot);
    // Rows 0 to 39 were never written: the first data lies at row 40's page. (Looked at
    // before anything reads the canvas, whose mapping would make the pages it reads.)
    EXPECT_EQ(lseek(chain->fd(next), 0, SEEK_DATA), static_cast<off_t>(40 * chain->stride()));
    EXPECT_EQ(colours(read_slot(*chain, next)), colours(read_canvas(*chain)));
    link.deliver();
    for (const uint32_t color : {0xFF00FF00u, 0xFF000000u, 0xFF0000FFu, 0u}) {
        paint(*chain, SDL_Rect{100, 40, 20, 4}, color);
        ASSERT_EQ(chain->flush(link), ShmChain::Result::shown);
        EXPECT_EQ(colours(link.shows.back().pixels), colours(read_canvas(*chain)))
            << std::hex << color;
        EXPECT_EQ(colours(read_slot(*chain, chain->current())), colours(read_canvas(*chain)))
            << std::hex << color;
        link.deliver();
    }
}
