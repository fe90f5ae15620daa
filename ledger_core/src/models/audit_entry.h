#pragma once

#include "ledger_core/db/db_row.h"
#include "ledger_core/models/enums.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// One `audit_log` row as the audit page shows it (target and before/after documents are not carried).
struct AuditEntry {
    qint64 at = 0; // UTC milliseconds
    Actor actor = Actor::user;
    QString action;
    std::optional<QString> modelUsed;
    bool confirmedByUser = false;

    // Columns at, actor, action, model_used, confirmed_by_user (1 is true).
    static AuditEntry fromRow(const DbRow& row);

    bool operator==(const AuditEntry&) const = default;
};

} // namespace tavrin
