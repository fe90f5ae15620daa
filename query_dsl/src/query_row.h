#pragma once

#include "common/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// One answer row: a group's key and label, its currency, its value in minor units of that currency and how many
// transactions it covers.
struct QueryRow {
    QString key;
    QString label;
    QString currency;
    qint64 valueMinor = 0;
    qint64 count = 0;
    std::optional<QString> transactionId; // the largest transaction, for the metric max

    // TypeError when json is not an object, when "key", "label" or "currency" is not a text, when "value_minor" is
    // not a number, or when "count" or "transaction_id" is present with the wrong kind. "value" is not read.
    static QueryRow fromJson(const Json& json);
    // Also writes "value", the decimal text of the amount; throws the ArgumentError of Money for an unknown currency.
    Json toJson() const;

    bool operator==(const QueryRow&) const = default;
};

} // namespace tavrin
