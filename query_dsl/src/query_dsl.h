#pragma once

#include "common/json.h"
#include "ledger_core/models/enums.h"
#include "query_dsl/date_range.h"
#include "query_dsl/query_enums.h"
#include "query_dsl/query_filter.h"

#include <QList>

#include <optional>

namespace tavrin {

// A question about the ledger. A default-constructed value is what {} reads as: the sum of expenses, no range,
// no grouping, no filter, no comparison, 20 rows, largest first.
struct QueryDsl {
    static constexpr int kDefaultLimit = 20;
    static constexpr int kMinLimit = 1;
    static constexpr int kMaxLimit = 500;

    Metric metric = Metric::sum;
    QList<TransactionType> type{TransactionType::expense}; // never empty after reading
    std::optional<DateRange> timeRange;
    GroupBy groupBy = GroupBy::none;
    QueryFilter filter;
    std::optional<DateRange> compareTo;
    int limit = kDefaultLimit;
    bool desc = true;

    // Reads a query map, checking metric, type, time_range, group_by, filter, compare_to and limit in that order;
    // the first failure ends the read. FormatError naming the key for bad content, the ArgumentError of
    // enumFromDb<TransactionType> for an unknown type name, TypeError for a value of the wrong JSON kind.
    // A "compare_to" whose "from" and "to" are both empty texts means no comparison.
    static QueryDsl fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const QueryDsl&) const = default;
};

} // namespace tavrin
