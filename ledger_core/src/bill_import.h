#pragma once

#include "ledger_core/models/draft.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Messages of the bill import: the two that stop a parse (FormatError) and the problems recorded on a row.
namespace BillImportText {
inline const QString noHeader = QStringLiteral("没找到表头（需要有\"时间/日期\"和\"金额\"列）");
inline const QString missingColumns = QStringLiteral("表头缺少时间或金额列");
inline const QString zeroAmount = QStringLiteral("金额为 0");
inline const QString unreadableAmount = QStringLiteral("金额无法解析："); // followed by the amount cell
inline const QString unknownDirection = QStringLiteral("分不清收支");
inline const QString unreadableTime = QStringLiteral("时间无法解析："); // followed by the time text
// An amount cell such as "131.77(已退款89.84)": the amount reads, the refunded part is listed.
inline const QString partlyRefunded = QStringLiteral("部分已退款："); // followed by the refunded part
// A payment method that names no account of the ledger: "账户未识别：交通银行信用卡(1234)".
inline const QString accountUnknown = QStringLiteral("账户未识别：");
// Bytes that neither UTF-8 nor GB18030 reads cleanly (FormatError of decodeBillBytes).
inline const QString unreadableEncoding = QStringLiteral("文件编码无法识别：既不是 UTF-8 也不是 GBK/GB18030");
// The fingerprint of a row: this, then 16 lower-case hexadecimal digits.
inline const QString fingerprintPrefix = QStringLiteral("import:");
} // namespace BillImportText

// The types a bill line can have. "unknown" becomes an expense draft.
namespace ImportType {
inline const QString expense = QStringLiteral("expense");
inline const QString income = QStringLiteral("income");
inline const QString transfer = QStringLiteral("transfer");
inline const QString unknown = QStringLiteral("unknown");
} // namespace ImportType

// Keys of the `metadata` map of an imported draft.
namespace ImportMetadata {
inline const QString line = QStringLiteral("import_line");
inline const QString categoryHint = QStringLiteral("category_hint");
inline const QString accountHint = QStringLiteral("account_hint");
} // namespace ImportMetadata

// The confidence of an imported draft, with and without problems.
inline constexpr double kImportConfidenceWithProblems = 0.3;
inline constexpr double kImportConfidence = 0.6;

// One bill line as read from the file.
struct ImportedRow {
    int line = 0;                       // counted from 1, after the byte-order mark is removed
    QString type = ImportType::unknown; // ImportType
    std::optional<qint64> amountMinor;  // absolute; none when the amount cell does not read
    QString currency = kDefaultCurrency;
    std::optional<OccurredAt> occurredAt; // none when the time does not read
    std::optional<QString> merchant;
    std::optional<QString> description;
    std::optional<QString> accountHint;  // the payment-method cell
    std::optional<QString> categoryHint; // the file's own category cell
    QString fingerprint;                 // "import:" and 16 hexadecimal digits; the same line always gives the same
    QStringList problems;                // in the order found

    bool operator==(const ImportedRow&) const = default;
};

// The text of a bill file's bytes: UTF-8 (without its byte-order mark) when the bytes are valid UTF-8, else
// GB18030, the encoding Chinese payment apps export in (a superset of GBK). Bytes that neither reads cleanly (a
// UTF-8 file with a damaged byte) fail with FormatError BillImportText::unreadableEncoding.
QString decodeBillBytes(const QByteArray& bytes);

// The wallet a payment app's own balance method belongs to: 余额, 余额宝 and 花呗 are Alipay's (支付宝), 零钱 and
// 零钱通 WeChat's (微信). None for any other method.
std::optional<QString> walletOfPaymentMethod(const QString& method);

// Reads a bill file's text into rows, in line order. offsetMinutes is the local UTC offset at which the file's
// wall-clock times are taken. Throws FormatError BillImportText::noHeader when no line looks like a header and
// BillImportText::missingColumns when the header lacks a time or an amount column; every other problem is
// recorded on its row.
QList<ImportedRow> parseBillCsv(const QString& text, int offsetMinutes);

// The index (from 0) of the first line with a cell naming an amount and a cell naming a time or date; -1 when none.
int findHeaderRow(const QList<QStringList>& lines);

// The cells of one line, separated by ","; a double quote opens a quoted stretch anywhere in a cell, "" inside it
// gives one quote, and a quote followed by anything else closes it. Cells are not trimmed. An empty line gives one
// empty cell.
QStringList parseCsvLine(QStringView line);

// The rows of a split table: the header found by findHeaderRow, then one row per data line that is not skipped
// (blank, too short, or with a refunded, closed, cancelled or failed status).
QList<ImportedRow> parseBillTable(const QList<QStringList>& lines, int offsetMinutes);

// The create draft of one row: "unknown" as an expense, the given account and category, problems lowering the
// confidence, the row's fingerprint with dropIfDuplicate set so a line imported before is dropped.
DraftInput importedRowToDraft(const ImportedRow& row, const std::optional<QString>& accountId,
                              const std::optional<QString>& categoryId);

// Steps of the import, exposed for tests.
namespace BillImportDetail {
// A bill's time text ("2024-01-05 09:05:00", "2024/1/5", "2024年1月5日 9:05") as the wall clock at the given
// offset; a missing time of day is noon. FormatError "invalid date-time: " and the text when it does not read.
OccurredAt parseDateTime(const QString& text, int offsetMinutes);
// What parseDateTime gives for every text, by rewriting it and reading it with a pattern; parseDateTime takes the
// plain "yyyy-MM-dd HH:mm:ss" form on a shorter way.
OccurredAt parseDateTimeGeneral(const QString& text, int offsetMinutes);
// The 16 hexadecimal digits of a fingerprint: two multiplicative hashes over the UTF-8 bytes. Stored fingerprints
// depend on the exact values.
QString hash(const QString& text);
} // namespace BillImportDetail

} // namespace tavrin
