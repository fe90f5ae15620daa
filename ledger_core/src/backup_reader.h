#pragma once

#include "common/json.h"
#include "ledger_core/backup_document.h"

#include <QtGlobal>

namespace tavrin {

class Ledger;

// The six lists of a backup, each a JSON list of maps.
struct RestoreLists {
    Json accounts = Json::array();
    Json budgets = Json::array();
    Json categories = Json::array();
    Json memory = Json::array();
    Json recurring = Json::array();
    Json transactions = Json::array();
};

// Replaces the ledger's content with a backup document and returns the number of transactions restored. Before
// anything is written: FormatError BackupText::notBackup for another format, FormatError "备份版本 N 比当前应用新，
// 先升级应用" for a newer version, TypeError for a list key that is not a list of maps (an absent key is an empty
// list); then restoreRaw.
qint64 restoreFromJson(Ledger& ledger, const Json& document);

// Reads every element first: a value of the wrong kind is a TypeError, a stored name outside its list or a currency
// outside the table a FormatError, so that nothing is written that the ledger could not read back. Then, in one
// database transaction: empties the ledger's tables (the audit history and the sync state stay), inserts the
// elements (parents and refunded transactions before what names them), audits "ledger.restore", runs the
// integrity check (ValidationException "integrity" with its first issue) and records every restored entity in
// the change log anew. A transaction without postings fails with ValidationException "postings". Any failure
// rolls everything back. Returns the number of transactions.
qint64 restoreRaw(Ledger& ledger, const RestoreLists& lists);

} // namespace tavrin
