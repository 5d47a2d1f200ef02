// The program's pseudo-random sequence, modelled once for every suite that predicts a shape, a
// colour or a pitch. random_test.cpp holds it against play/random.cpp, so it cannot drift.
#pragma once

#include <cstdint>

namespace test_support {

class RandomModel {
  public:
    // The state the program starts from.
    static constexpr uint32_t kStart = 0xEA38A250;

    explicit RandomModel(uint32_t state = kStart) : state_(state) {}

    // One step: the new state, which is also the value drawn.
    uint32_t Next() {
        state_ = state_ * 69069u + 1u; // modulo 2^32, by unsigned arithmetic
        return state_;
    }
    uint32_t state() const { return state_; }

    // The n-th value drawn from `from` (n = 1 is the first; n = 0 gives `from` itself).
    static uint32_t Nth(int n, uint32_t from = kStart) {
        RandomModel m(from);
        for (int i = 0; i < n; ++i) {
            m.Next();
        }
        return m.state();
    }
    // How many steps lead from state `from` to state `to`; -1 when more than `limit`.
    static int StepsBetween(uint32_t from, uint32_t to, int limit = 100) {
        RandomModel m(from);
        for (int n = 0; n <= limit; ++n) {
            if (m.state() == to) {
                return n;
            }
            m.Next();
        }
        return -1;
    }

  private:
    uint32_t state_;
};

} // namespace test_support
