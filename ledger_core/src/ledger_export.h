#pragma once

// The ledger's portable forms: the JSON backup document and the CSV export here, the restore of a backup in
// backup_reader.h and the integrity check in integrity_check.h.

#include "common/json.h"
#include "ledger_core/backup_document.h"
#include "ledger_core/backup_reader.h"
#include "ledger_core/integrity_check.h"

#include <QString>

namespace tavrin {

class Ledger;

// The header line of the CSV export.
inline const QString kCsvExportHeader =
    QStringLiteral("id,date,time,type,amount,currency,category,account,to_account,merchant,description,source,status");

// The whole ledger as the backup document: format, version, exported_at (UTC, "Z"), accounts (archived too),
// categories, transactions (confirmed, then void, each newest first, with postings), recurring, budgets (inactive
// too) and memory. Reads only.
Json exportJson(Ledger& ledger);
// The document as JSON text indented by two spaces.
QString exportJsonString(Ledger& ledger);

// The confirmed transactions, oldest first, as CSV for spreadsheets: a byte-order mark, kCsvExportHeader and one
// line per transaction, each ending in "\n". Cells holding a quote, a comma or a line break are quoted; a text
// cell that a spreadsheet would run as a formula (beginning with =, +, -, @, a tab or a carriage return) gets a
// leading "'". Reads only.
QString exportCsv(Ledger& ledger);

} // namespace tavrin
