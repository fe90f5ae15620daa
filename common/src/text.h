#pragma once

#include <QString>
#include <QStringView>

namespace tavrin {

// True for every character of the ECMAScript white-space and line-terminator set
// (U+0009..U+000D, U+0020, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF).
bool isEcmaSpace(QChar c) noexcept;

// Removes that set at both ends. QString::trimmed() keeps U+FEFF and would differ.
QString trimmed(QStringView s);

} // namespace tavrin
