/*
 * Builds one AuditEntry from an audit_log row by column name. actor is mapped from its stored name
 * through enumFromDb.
 */
#include "ledger_core/models/audit_entry.h"

using namespace Qt::StringLiterals;

namespace tavrin {

AuditEntry AuditEntry::fromRow(const DbRow& row) {
    AuditEntry e;
    e.at = rowInt(row, u"at"_s);
    e.actor = enumFromDb<Actor>(rowText(row, u"actor"_s));
    e.action = rowText(row, u"action"_s);
    e.modelUsed = rowOptText(row, u"model_used"_s);
    e.confirmedByUser = rowBool(row, u"confirmed_by_user"_s);
    return e;
}

} // namespace tavrin
