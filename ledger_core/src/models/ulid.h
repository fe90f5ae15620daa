#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// 26-character time-ordered identifiers: 10 Crockford base-32 characters of the epoch milliseconds,
// then 16 random characters from a cryptographically secure source.
class Ulid {
public:
    static QString next();
    // The same for a given millisecond (used by tests and by callers with their own clock).
    static QString at(qint64 epochMillis);
    static const char* alphabet() { return "0123456789ABCDEFGHJKMNPQRSTVWXYZ"; }
};

} // namespace tavrin
