#pragma once

#include "common/json.h"
#include "query_dsl/query_dsl.h"
#include "query_dsl/query_row.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// The answer to a query: the query that was run, its rows, the rows of the comparison range, and the evidence
// (the ids of at most the first 200 matching transactions and how many matched in all).
struct QueryResult {
    static constexpr qsizetype kMaxEvidenceIds = 200;

    QueryDsl query;
    QList<QueryRow> rows;
    std::optional<QList<QueryRow>> compareRows;
    QStringList transactionIds;
    qint64 matchedCount = 0;

    // Reads evidence, query, rows, compare_rows, transaction_ids and matched_count in that order; the stored query
    // goes through QueryDsl::fromJson with all its checks. TypeError for a value of the wrong JSON kind.
    static QueryResult fromJson(const Json& json);
    // {"query", "rows", "compare_rows" (only when set), "evidence": {"transaction_ids", "matched_count"}}.
    Json toJson() const;

    bool operator==(const QueryResult&) const = default;
};

} // namespace tavrin
