/*
 * Turns doubles into qint64 by rounding or truncating, and adds or multiplies qint64 values; each
 * gives std::nullopt where the input is not finite or the result would leave the qint64 range.
 */
#include "common/numbers.h"

#include <cmath>

namespace tavrin {

namespace {
constexpr double kTwo63 = 9223372036854775808.0;
}

// The range is half-open: -2^63 is exactly INT64_MIN, while 2^63 itself is one past INT64_MAX and
// the cast would overflow.
bool fitsInt64(double x) noexcept { return std::isfinite(x) && x >= -kTwo63 && x < kTwo63; }

std::optional<qint64> roundHalfAwayFromZero(double x) noexcept {
    if (!std::isfinite(x)) {
        return std::nullopt;
    }
    const double r = std::round(x); // std::round rounds halves away from zero
    if (!fitsInt64(r)) {
        return std::nullopt;
    }
    return static_cast<qint64>(r);
}

std::optional<qint64> truncateToInt64(double x) noexcept {
    if (!std::isfinite(x)) {
        return std::nullopt;
    }
    const double t = std::trunc(x);
    if (!fitsInt64(t)) {
        return std::nullopt;
    }
    return static_cast<qint64>(t);
}

std::optional<qint64> checkedAdd(qint64 a, qint64 b) noexcept {
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

std::optional<qint64> checkedMul(qint64 a, qint64 b) noexcept {
    qint64 r = 0;
    if (__builtin_mul_overflow(a, b, &r)) {
        return std::nullopt;
    }
    return r;
}

} // namespace tavrin
