#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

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
// Rows that name one another in a loop, which the ledger cannot hold: "备份内容有误：分类的上级关系成环：a → b → a".
inline const QString categoryLoop = QStringLiteral("分类的上级关系成环：");
inline const QString refundLoop = QStringLiteral("退款关系成环：");
inline const QString loopArrow = QStringLiteral(" → ");
// An account whose balance would not fit: "备份内容有误：账户余额超出范围：cash".
inline const QString balanceOutOfRange = QStringLiteral("账户余额超出范围：");
// An amount beyond kMaxAmountMinor: "备份内容有误：transactions[0].postings[0].amount_minor 超出金额上限：…".
inline const QString amountTooLarge = QStringLiteral(" 超出金额上限：");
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

} // namespace tavrin
