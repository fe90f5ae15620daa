#pragma once

#include <QtGlobal>

#include <optional>

namespace tavrin {

// True when x is finite and its integral value fits a signed 64-bit integer.
bool fitsInt64(double x) noexcept;

// The nearest integer, halves away from zero; std::nullopt when the result would not fit a qint64 or x is not finite.
std::optional<qint64> roundHalfAwayFromZero(double x) noexcept;

// The integral part of x (toward zero); std::nullopt when it does not fit or x is not finite.
std::optional<qint64> truncateToInt64(double x) noexcept;

// Overflow-checked arithmetic on minor units.
std::optional<qint64> checkedAdd(qint64 a, qint64 b) noexcept;
std::optional<qint64> checkedMul(qint64 a, qint64 b) noexcept;

} // namespace tavrin
