// Every field of a plain struct as one tuple of references, for an operator== that cannot
// leave out a field added later: unpacking a struct into the wrong number of names does not
// compile. (C++17 has no defaulted comparison.)
#pragma once

#include <cstddef>
#include <tuple>

namespace posix {

// The N fields of `s`, in declaration order; N must be the struct's own count of fields.
template <size_t N, typename S> auto fields(const S& s) {
    static_assert(N >= 1 && N <= 12, "add a case for this many fields");
    if constexpr (N == 1) {
        const auto& [a] = s;
        return std::tie(a);
    } else if constexpr (N == 2) {
        const auto& [a, b] = s;
        return std::tie(a, b);
    } else if constexpr (N == 3) {
        const auto& [a, b, c] = s;
        return std::tie(a, b, c);
    } else if constexpr (N == 4) {
        const auto& [a, b, c, d] = s;
        return std::tie(a, b, c, d);
    } else if constexpr (N == 5) {
        const auto& [a, b, c, d, e] = s;
        return std::tie(a, b, c, d, e);
    } else if constexpr (N == 6) {
        const auto& [a, b, c, d, e, f] = s;
        return std::tie(a, b, c, d, e, f);
    } else if constexpr (N == 7) {
        const auto& [a, b, c, d, e, f, g] = s;
        return std::tie(a, b, c, d, e, f, g);
    } else if constexpr (N == 8) {
        const auto& [a, b, c, d, e, f, g, h] = s;
        return std::tie(a, b, c, d, e, f, g, h);
    } else if constexpr (N == 9) {
        const auto& [a, b, c, d, e, f, g, h, i] = s;
        return std::tie(a, b, c, d, e, f, g, h, i);
    } else if constexpr (N == 10) {
        const auto& [a, b, c, d, e, f, g, h, i, j] = s;
        return std::tie(a, b, c, d, e, f, g, h, i, j);
    } else if constexpr (N == 11) {
        const auto& [a, b, c, d, e, f, g, h, i, j, k] = s;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k);
    } else {
        const auto& [a, b, c, d, e, f, g, h, i, j, k, l] = s;
        return std::tie(a, b, c, d, e, f, g, h, i, j, k, l);
    }
}

// True when every field of `x` equals the same field of `y`.
template <size_t N, typename S> bool same_fields(const S& x, const S& y) {
    return fields<N>(x) == fields<N>(y);
}

} // namespace posix
