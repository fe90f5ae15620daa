#pragma once

#include "common/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// One payment notification as the platform posted it. A plain value.
struct NotificationEvent {
    QString package;              // the sending app's package id ("com.tencent.mm")
    std::optional<QString> title; // none when the notification has no title
    QString text;                 // the notification body
    qint64 postedAtMs = 0;        // when it was posted, milliseconds since the epoch
    std::optional<QString> key;   // the platform's unique key of the notification, when it gives one

    // {"package", "title", "text", "posted_at_ms", "key"} in this order, absent values as null.
    Json toJson() const;
};

} // namespace tavrin
