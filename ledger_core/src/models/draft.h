#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/enums.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tavrin {

class DbCursor;

// One row of `drafts`: a proposed create, update or void waiting for the user.
struct Draft {
    QString id;
    QString groupId;
    DraftKind kind = DraftKind::create;
    std::optional<QString> targetTransactionId;
    Source source = Source::manual;
    std::optional<QString> sessionId;
    std::optional<QString> eventFingerprint;
    std::optional<QString> possibleDuplicateOf;
    Json payload = Json::object();
    std::optional<QString> interpreter;
    std::optional<QString> modelUsed;
    std::optional<double> confidence;
    QStringList missingFields;
    DraftStatus status = DraftStatus::pending;
    std::optional<QString> committedTransactionId;
    qint64 createdAt = 0;             // UTC milliseconds
    std::optional<qint64> resolvedAt; // UTC milliseconds

    // payload must be a JSON map and missing_fields a JSON list of texts (TypeError otherwise).
    static Draft fromRow(const DbRow& row);
    // The columns of `drafts` fromCursor reads, in its order ("id, group_id, …").
    static const QString& selectColumns();
    // Reads selectColumns() starting at column first, with fromRow's checks.
    static Draft fromCursor(const DbCursor& row, int first = 0);
    // id, group_id, kind, target_transaction_id, source, session_id, event_fingerprint, possible_duplicate_of,
    // payload (the map), interpreter, model_used, confidence, missing_fields, status, committed_transaction_id,
    // created_at, resolved_at (ISO 8601 UTC with milliseconds, or null).
    Json toJson() const;
    static Draft fromJson(const Json& json);

    bool operator==(const Draft&) const = default;
};

// What a proposer hands to Ledger::propose; never stored as such.
struct DraftInput {
    DraftKind kind = DraftKind::create;
    std::optional<QString> targetTransactionId; // set for update and void
    Json payload = Json::object();
    std::optional<double> confidence;
    std::optional<QString> eventFingerprint;
    bool dropIfDuplicate = false;

    bool operator==(const DraftInput&) const = default;
};

} // namespace tavrin
