#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavrin {

// Which transactions a query looks at beyond their types and dates.
struct QueryFilter {
    QStringList categoryIds;
    QStringList accountIds;
    std::optional<QString> merchantLike; // an empty text is a filter too (it passes everything)
    QStringList tags;

    // The filter with all lists empty and no merchant text.
    static const QueryFilter& empty();
    bool isEmpty() const;

    // Reads the filter object. TypeError when json is not an object or "merchant_like" is neither a text nor null;
    // FormatError "filter.<key> must be a list of strings" for a list key holding anything else.
    static QueryFilter fromJson(const Json& json);
    // Only the keys that carry something; the empty filter writes {}.
    Json toJson() const;

    bool operator==(const QueryFilter&) const = default;
};

} // namespace tavrin
