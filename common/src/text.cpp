/*
 * Tests characters against the ECMAScript white-space set and trims that set from both ends of a
 * text.
 */
#include "common/text.h"

namespace tavrin {

bool isEcmaSpace(QChar c) noexcept {
    const char16_t u = c.unicode();
    if (u >= 0x09 && u <= 0x0D) {
        return true;
    }
    switch (u) {
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

QString trimmed(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isEcmaSpace(s[b])) {
        ++b;
    }
    // Stopping at b keeps the two scans from crossing, so an all-space text gives an empty string.
    while (e > b && isEcmaSpace(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b).toString();
}

} // namespace tavrin
