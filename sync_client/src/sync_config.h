#pragma once

#include <QString>

namespace tavrin {

// Where the user's sync server is and the bearer token it wants.
struct SyncConfig {
    QString baseUrl; // as the user typed it
    QString token;

    // The address less one trailing "/", so that every path is appended to the same text.
    QString base() const {
        QString b = baseUrl;
        if (b.endsWith(u'/')) {
            b.chop(1);
        }
        return b;
    }

    bool operator==(const SyncConfig&) const = default;
};

} // namespace tavrin
