// Damaged boxes: which of a drawing's boxes are worth presenting together, and which apart.
#include <algorithm>
#include <cstddef>

#include "gdi32/gdi.h"

namespace posix {

namespace {

// A box's pixels; boxes are clipped to a surface, so this never overflows.
long long area(const RECT& r) {
    return static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}

RECT joined(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Pixels the joint box of a and b covers beyond what a and b cover.
long long waste(const RECT& a, const RECT& b) {
    RECT both{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    long long common = both.left < both.right && both.top < both.bottom ? area(both) : 0;
    return area(joined(a, b)) - (area(a) + area(b) - common);
}

// Boxes that overlap or lie within a few pixels of each other are joined when that costs
// little: joining costs a copy of the wasted pixels, keeping apart a present more and the
// overlap twice. A few rows of slack, or an eighth of what they cover, is worth one present.
bool worth_joining(const RECT& a, const RECT& b) {
    constexpr int kGap = 16;
    constexpr long long kSlack = 64 * 64;
    const bool near = a.left - kGap < b.right && b.left - kGap < a.right &&
                      a.top - kGap < b.bottom && b.top - kGap < a.bottom;
    return near && waste(a, b) <= std::max(kSlack, (area(a) + area(b)) / 8);
}

constexpr size_t kMaxBoxes = 8;

} // namespace

void damage_add(std::vector<RECT>* boxes, const RECT& added) {
    RECT r = added;
    for (size_t i = 0; i < boxes->size();) {
        if (worth_joining((*boxes)[i], r)) {
            r = joined((*boxes)[i], r);
            boxes->erase(boxes->begin() + static_cast<ptrdiff_t>(i));
            i = 0; // the bigger box may now be worth joining with an earlier one
        } else {
            ++i;
        }
    }
    boxes->push_back(r);
    while (boxes->size() > kMaxBoxes) {
        // Too many to present one by one: join the two whose joint box wastes least.
        size_t best_i = 0, best_j = 1;
        long long best = -1;
        for (size_t i = 0; i < boxes->size(); ++i) {
            for (size_t j = i + 1; j < boxes->size(); ++j) {
                long long w = waste((*boxes)[i], (*boxes)[j]);
                if (best < 0 || w < best) {
                    best = w;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        RECT j = joined((*boxes)[best_i], (*boxes)[best_j]);
        boxes->erase(boxes->begin() + static_cast<ptrdiff_t>(best_j));
        boxes->erase(boxes->begin() + static_cast<ptrdiff_t>(best_i));
        damage_add(boxes, j);
    }
}

} // namespace posix
