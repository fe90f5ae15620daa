#pragma once

#include "common/json.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavrin {

class Ledger;

// The JSON backup document: its format name and version, its keys, and the messages of a document that does not
// restore.
namespace BackupText {
inline const QString formatName = QStringLiteral("tavrin-backup");
inline const QString notBackup = QStringLiteral("不是木栖备份文件");
// "备份版本 2 比当前应用新，先升级应用"
inline const QString versionPrefix = QStringLiteral("备份版本 ");
inline const QString versionTooNew = QStringLiteral(" 比当前应用新，先升级应用");
// A stored name outside its list, or a currency outside the table:
// "备份内容有误：accounts[2].currency 不是已知的取值：XYZ"
inline const QString invalidContent = QStringLiteral("备份内容有误：");
inline const QString unknownValue = QStringLiteral(" 不是已知的取值：");
// ValidationException field "postings", message "transaction <id> has no postings".
inline const QString fieldPostings = QStringLiteral("postings");
inline const QString noPostingsPrefix = QStringLiteral("transaction ");
inline const QString noPostingsSuffix = QStringLiteral(" has no postings");
// ValidationException field "integrity" with the first issue of the integrity check.
inline const QString fieldIntegrity = QStringLiteral("integrity");
// TypeError of a list key that is not a list of maps: "<key> must be a list of objects".
inline const QString notListOfMaps = QStringLiteral(" must be a list of objects");
} // namespace BackupText

namespace BackupKey {
inline const QString format = QStringLiteral("format");
inline const QString version = QStringLiteral("version");
inline const QString exportedAt = QStringLiteral("exported_at");
inline const QString accounts = QStringLiteral("accounts");
inline const QString categories = QStringLiteral("categories");
inline const QString transactions = QStringLiteral("transactions");
inline const QString recurring = QStringLiteral("recurring");
inline const QString budgets = QStringLiteral("budgets");
inline const QString memory = QStringLiteral("memory");
} // namespace BackupKey

inline constexpr int kBackupVersion = 1;
// The most memory entries a backup carries (most corrected, then most hit, first).
inline constexpr qint64 kBackupMemoryLimit = 100000;

// The issues the integrity check reports, each after the transaction's id.
namespace IntegrityText {
inline const QString separator = QStringLiteral(": ");
// "<id>: expense posting invalid", and likewise for income, refund and adjustment with their stored names.
inline const QString postingInvalid = QStringLiteral(" posting invalid");
inline const QString transferPostingsInvalid = QStringLiteral(": transfer postings invalid");
inline const QString accountMissing = QStringLiteral(": posting account missing");
inline const QString currencyMismatch = QStringLiteral(": posting currency mismatch");
} // namespace IntegrityText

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

// The issues of the confirmed transactions' postings, newest transaction first; empty when all is well.
QStringList integrityCheck(Ledger& ledger);

} // namespace tavrin
