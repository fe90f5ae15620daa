#include "ledger_core/bill_import.h"

#include "common/errors.h"
#include "common/json.h"
#include "common/regex.h"
#include "common/text.h"
#include "ledger_core/create_payload.h"
#include "ledger_core/models/money.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

// The header row: some cell names an amount and some cell names a time or a date.
TAVRIN_PATTERN(amountHeaderRe, u"金额|amount", QRegularExpression::CaseInsensitiveOption)
TAVRIN_PATTERN(timeHeaderRe, u"时间|日期|date|time", QRegularExpression::CaseInsensitiveOption)
// Removed from a header cell before it is compared with the candidates: 金额(元) and 金额（元） become 金额元.
TAVRIN_PATTERN(headerNoiseRe, u"[()（）\\s]")
// Lines whose status says the payment did not stand.
TAVRIN_PATTERN(skippedStatusRe, u"退款成功|已全额退款|交易关闭|已撤销|失败")
// Currency signs, grouping commas, blanks and 元 around an amount.
TAVRIN_PATTERN(amountNoiseRe, u"[¥￥,\\s元]")
// "131.77(已退款89.84)": the amount, then the part already refunded in brackets.
TAVRIN_PATTERN(refundedPartRe, u"^(.*?)[(（]已退款[:：]?(.*?)[)）]$")
TAVRIN_PATTERN(leadingSignRe, u"^[+-]")
TAVRIN_PATTERN(expenseTypeRe, u"支出|expense|消费|付款")
TAVRIN_PATTERN(incomeTypeRe, u"收入|income|退款")
TAVRIN_PATTERN(transferTypeRe, u"转账|transfer")
// Neither in nor out by the file's own word: the amount's sign decides.
TAVRIN_PATTERN(signedTypeRe, u"不计收支|/")
TAVRIN_PATTERN(whiteRunRe, u"\\s+")
TAVRIN_PATTERN(dateTimeRe, u"^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?")

// The candidates of each column, each list searched in its own order.
struct ColumnCandidates {
    QStringList time{u"交易时间"_s, u"时间"_s, u"日期"_s, u"date"_s, u"time"_s, u"交易日期"_s, u"发生时间"_s};
    QStringList amount{u"金额元"_s, u"金额"_s, u"amount"_s};
    QStringList type{u"收/支"_s, u"收支"_s, u"类型"_s, u"type"_s, u"交易类型"_s};
    QStringList merchant{u"交易对方"_s, u"对方"_s, u"merchant"_s, u"商户"_s, u"收款方"_s};
    QStringList description{u"商品"_s, u"商品说明"_s, u"说明"_s, u"description"_s, u"备注"_s, u"摘要"_s, u"商品名称"_s};
    QStringList paymentMethod{u"支付方式"_s, u"收/付款方式"_s, u"付款方式"_s, u"account"_s, u"账户"_s};
    QStringList category{u"交易分类"_s, u"分类"_s, u"category"_s, u"类别"_s};
    QStringList status{u"当前状态"_s, u"交易状态"_s, u"status"_s};
    QStringList currency{u"币种"_s, u"currency"_s};
    QStringList item{u"交易说明"_s, u"商品说明"_s};
};

const ColumnCandidates& candidates() {
    static const ColumnCandidates c;
    return c;
}

const QString kClockHeader = u"time"_s;

QString normalizedHeader(const QString& cell) {
    QString h = trimmed(cell).toLower();
    h.remove(headerNoiseRe());
    return h;
}

// For each candidate in order the first header equal to it; failing that, for each candidate in order the first
// header that begins with it; -1 when neither finds one.
int findColumn(const QStringList& headers, const QStringList& wanted) {
    for (const QString& candidate : wanted) {
        const qsizetype i = headers.indexOf(candidate);
        if (i >= 0) {
            return static_cast<int>(i);
        }
    }
    for (const QString& candidate : wanted) {
        for (qsizetype i = 0; i < headers.size(); ++i) {
            if (headers[i].startsWith(candidate)) {
                return static_cast<int>(i);
            }
        }
    }
    return -1;
}

struct Columns {
    int time = -1;
    int amount = -1;
    int type = -1;
    int merchant = -1;
    int description = -1;
    int paymentMethod = -1;
    int category = -1;
    int status = -1;
    int currency = -1;
    int clock = -1; // a separate "Time" column beside a date column
    int item = -1;  // the export's own item column (交易说明, 商品说明), when the description column is another
};

Columns findColumns(const QStringList& headerCells) {
    QStringList headers;
    headers.reserve(headerCells.size());
    for (const QString& cell : headerCells) {
        headers.append(normalizedHeader(cell));
    }
    const ColumnCandidates& c = candidates();
    Columns cols;
    cols.time = findColumn(headers, c.time);
    cols.amount = findColumn(headers, c.amount);
    cols.type = findColumn(headers, c.type);
    cols.merchant = findColumn(headers, c.merchant);
    cols.description = findColumn(headers, c.description);
    cols.paymentMethod = findColumn(headers, c.paymentMethod);
    cols.category = findColumn(headers, c.category);
    cols.status = findColumn(headers, c.status);
    cols.currency = findColumn(headers, c.currency);
    const int item = findColumn(headers, c.item);
    if (item != cols.description) {
        cols.item = item;
    }
    for (qsizetype i = 0; i < headerCells.size(); ++i) {
        if (trimmed(headerCells[i]).compare(kClockHeader, Qt::CaseInsensitive) == 0) {
            cols.clock = static_cast<int>(i);
            break;
        }
    }
    return cols;
}

// The trimmed cell at a column, "" when the column is absent or the line is shorter.
QString cellAt(const QStringList& cells, int column) {
    if (column < 0 || column >= cells.size()) {
        return {};
    }
    return trimmed(cells[column]);
}

std::optional<QString> noneIfEmpty(const QString& s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

bool allBlank(const QStringList& cells) {
    for (const QString& cell : cells) {
        if (!trimmed(cell).isEmpty()) {
            return false;
        }
    }
    return true;
}

// One record of the file: its text and the number (from 1) of the line it begins on.
struct Record {
    QStringView text;
    int line = 0;
};

bool isLineEnd(QChar c) {
    return c == u'\n' || c == u'\r';
}

// Splits at "\r\n", "\r" or "\n", except inside a quoted cell that began at the start of a cell and closes later
// in the text: such a cell holds its line breaks, and its record goes on past them. A stray quote inside a cell
// (12" pizza), or one that never closes, does not join lines. A text ending in a line end has a last, empty record.
QList<Record> splitRecords(QStringView text) {
    QList<Record> records;
    const qsizetype n = text.size();
    qsizetype start = 0;
    int line = 1;
    int startLine = 1;
    bool quoted = false;
    bool spans = false; // the open quote began a cell
    bool cellStart = true;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'"') {
            if (!quoted) {
                quoted = true;
                spans = cellStart;
            } else if (i + 1 < n && text[i + 1] == u'"') {
                ++i;
            } else {
                quoted = false;
            }
            cellStart = false;
        } else if (isLineEnd(c)) {
            const qsizetype end = i;
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                ++i;
            }
            ++line;
            const bool joins = quoted && spans && text.sliced(i + 1).contains(u'"');
            if (!joins) {
                records.append({text.sliced(start, end - start), startLine});
                start = i + 1;
                startLine = line;
                quoted = false;
                cellStart = true;
            }
        } else {
            cellStart = c == u',';
        }
        ++i;
    }
    records.append({text.sliced(start), startLine});
    return records;
}

// Identical lines of one file are separate purchases (two equal coffees in the same minute): each repeat gets a
// fingerprint of its own, counted in file order, so that both are kept and a second import of the file still
// finds both. The first occurrence keeps the fingerprint a single line has always had.
void distinguishRepeats(QList<ImportedRow>& rows) {
    QHash<QString, int> seen;
    for (ImportedRow& row : rows) {
        const int repeat = seen[row.fingerprint]++;
        if (repeat > 0) {
            row.fingerprint = BillImportText::fingerprintPrefix +
                              BillImportDetail::hash(row.fingerprint + u'#' + QString::number(repeat + 1));
        }
    }
}

QString rowType(const QString& typeCell, const QString& cleanedAmount) {
    if (typeCell.contains(expenseTypeRe())) {
        return ImportType::expense;
    }
    if (typeCell.contains(incomeTypeRe())) {
        return ImportType::income;
    }
    if (typeCell.contains(transferTypeRe())) {
        return ImportType::transfer;
    }
    if (typeCell.isEmpty() || typeCell.contains(signedTypeRe())) {
        if (cleanedAmount.startsWith(u'-')) {
            return ImportType::expense;
        }
        if (cleanedAmount.startsWith(u'+')) {
            return ImportType::income;
        }
        return ImportType::unknown;
    }
    return ImportType::unknown;
}

// The absolute amount of the cell, or none when it does not read in the currency (letters, too many fraction
// digits, a value beyond the minor-unit integer).
std::optional<qint64> readAmount(const QString& cleanedAmount, const QString& currency) {
    QString unsignedText = cleanedAmount;
    unsignedText.remove(leadingSignRe());
    qint64 amount = 0;
    try {
        amount = Money::parse(unsignedText, currency).amountMinor();
    } catch (const FormatError&) {
        return std::nullopt;
    }
    // A second sign ("--9223372036854775808") can still reach the most negative value, which has no absolute value.
    if (amount == std::numeric_limits<qint64>::min()) {
        return std::nullopt;
    }
    return amount < 0 ? -amount : amount;
}

QString hex8(qint64 v) {
    return QString::number(v, 16).rightJustified(8, u'0');
}

// Reads the data lines below a header row, one at a time.
class RowReader {
public:
    // FormatError BillImportText::missingColumns when the header has no time or no amount column.
    RowReader(const QStringList& header, int offsetMinutes)
        : m_cols(findColumns(header)), m_offsetMinutes(offsetMinutes) {
        if (m_cols.time < 0 || m_cols.amount < 0) {
            throw FormatError(BillImportText::missingColumns);
        }
        m_appendClock = m_cols.clock >= 0 && m_cols.clock != m_cols.time;
    }

    // The row of a data line (line counted from 1), or none for a line that is skipped.
    std::optional<ImportedRow> read(const QStringList& cells, int line) const {
        if (allBlank(cells) || m_cols.amount >= cells.size() || m_cols.time >= cells.size()) {
            return std::nullopt;
        }
        if (cellAt(cells, m_cols.status).contains(skippedStatusRe())) {
            return std::nullopt;
        }

        ImportedRow row;
        row.line = line;

        const QString currencyCell = cellAt(cells, m_cols.currency).toUpper();
        row.currency = currencyCell.isEmpty() ? kDefaultCurrency : currencyCell;
        if (!Currency::isKnown(row.currency)) {
            row.currency = kDefaultCurrency;
        }

        const QString amountCell = cellAt(cells, m_cols.amount);
        QString cleanedAmount = amountCell;
        cleanedAmount.remove(amountNoiseRe());
        QString amountText = cleanedAmount;
        std::optional<QString> refundedPart;
        if (const QRegularExpressionMatch m = refundedPartRe().match(cleanedAmount); m.hasMatch()) {
            amountText = m.captured(1);
            refundedPart = m.captured(2);
        }
        row.amountMinor = readAmount(amountText, row.currency);
        if (!row.amountMinor) {
            row.problems.append(BillImportText::unreadableAmount + amountCell);
        } else if (*row.amountMinor == 0) {
            row.problems.append(BillImportText::zeroAmount);
        }
        if (refundedPart) {
            row.problems.append(BillImportText::partlyRefunded + *refundedPart);
        }

        row.type = rowType(cellAt(cells, m_cols.type), amountText);
        if (row.type == ImportType::unknown) {
            row.problems.append(BillImportText::unknownDirection);
        }

        QString timeText = cellAt(cells, m_cols.time);
        if (m_appendClock) {
            timeText += u' ' + cellAt(cells, m_cols.clock);
        }
        try {
            row.occurredAt = BillImportDetail::parseDateTime(timeText, m_offsetMinutes);
        } catch (const FormatError&) {
            row.problems.append(BillImportText::unreadableTime + timeText);
        }

        const QString merchant = cellAt(cells, m_cols.merchant);
        const QString description = cellAt(cells, m_cols.description);
        row.fingerprint =
            BillImportText::fingerprintPrefix +
            BillImportDetail::hash(timeText + u'|' + cleanedAmount + u'|' + merchant + u'|' + description);
        row.merchant = noneIfEmpty(merchant);
        // An empty description cell (an empty 备注 column found first) falls back to the export's item column.
        row.description = noneIfEmpty(description.isEmpty() ? cellAt(cells, m_cols.item) : description);
        row.accountHint = noneIfEmpty(cellAt(cells, m_cols.paymentMethod));
        row.categoryHint = noneIfEmpty(cellAt(cells, m_cols.category));
        return row;
    }

private:
    Columns m_cols;
    int m_offsetMinutes;
    bool m_appendClock = false;
};

bool isHeaderRow(const QStringList& cells) {
    bool amount = false;
    bool time = false;
    for (const QString& cell : cells) {
        amount = amount || cell.contains(amountHeaderRe());
        time = time || cell.contains(timeHeaderRe());
    }
    return amount && time;
}

} // namespace

QString decodeBillBytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (text.startsWith(QChar(kByteOrderMark))) {
            text.remove(0, 1);
        }
        return text;
    }
    QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
    if (!gb18030.isValid()) {
        // Without the converter the UTF-8 reading, malformed sequences replaced, is the best there is.
        return text;
    }
    QString gbText = gb18030.decode(bytes);
    if (gb18030.hasError()) {
        throw FormatError(BillImportText::unreadableEncoding);
    }
    return gbText;
}

QList<ImportedRow> parseBillCsv(const QString& text, int offsetMinutes) {
    QString body = text;
    const qsizetype bom = body.indexOf(QChar(kByteOrderMark));
    if (bom >= 0) {
        body.remove(bom, 1);
    }
    // Record by record: only the current record's cells are held, however long the file.
    const QList<Record> records = splitRecords(body);
    qsizetype i = 0;
    std::optional<RowReader> reader;
    for (; i < records.size() && !reader; ++i) {
        const QStringList cells = parseCsvLine(records[i].text);
        if (isHeaderRow(cells)) {
            reader.emplace(cells, offsetMinutes);
        }
    }
    if (!reader) {
        throw FormatError(BillImportText::noHeader);
    }
    QList<ImportedRow> rows;
    rows.reserve(records.size() - i);
    for (; i < records.size(); ++i) {
        if (std::optional<ImportedRow> row = reader->read(parseCsvLine(records[i].text), records[i].line)) {
            rows.append(std::move(*row));
        }
    }
    distinguishRepeats(rows);
    return rows;
}

std::optional<QString> walletOfPaymentMethod(const QString& method) {
    static const QList<std::pair<QString, QString>> wallets{
        {u"余额"_s, u"支付宝"_s}, {u"余额宝"_s, u"支付宝"_s}, {u"花呗"_s, u"支付宝"_s},
        {u"零钱"_s, u"微信"_s},   {u"零钱通"_s, u"微信"_s},
    };
    const QString m = trimmed(method);
    for (const auto& [name, wallet] : wallets) {
        if (m == name) {
            return wallet;
        }
    }
    return std::nullopt;
}

int findHeaderRow(const QList<QStringList>& lines) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isHeaderRow(lines[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QStringList parseCsvLine(QStringView line) {
    QStringList cells;
    QString cell;
    bool quoted = false;
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        // Copy the run up to the next character that means something in this state.
        qsizetype j = i;
        while (j < n && line[j] != u'"' && (quoted || line[j] != u',')) {
            ++j;
        }
        cell += line.mid(i, j - i);
        if (j == n) {
            break;
        }
        if (line[j] == u',') {
            cells.append(std::move(cell));
            cell = QString();
        } else if (!quoted) {
            quoted = true;
        } else if (j + 1 < n && line[j + 1] == u'"') {
            cell += u'"';
            ++j;
        } else {
            quoted = false;
        }
        i = j + 1;
    }
    cells.append(std::move(cell));
    return cells;
}

QList<ImportedRow> parseBillTable(const QList<QStringList>& lines, int offsetMinutes) {
    const int headerRow = findHeaderRow(lines);
    if (headerRow < 0) {
        throw FormatError(BillImportText::noHeader);
    }
    const RowReader reader(lines[headerRow], offsetMinutes);
    QList<ImportedRow> rows;
    rows.reserve(lines.size() - headerRow - 1);
    for (qsizetype i = headerRow + 1; i < lines.size(); ++i) {
        if (std::optional<ImportedRow> row = reader.read(lines[i], static_cast<int>(i + 1))) {
            rows.append(std::move(*row));
        }
    }
    distinguishRepeats(rows);
    return rows;
}

DraftInput importedRowToDraft(const ImportedRow& row, const std::optional<QString>& accountId,
                              const std::optional<QString>& categoryId) {
    const QString type = row.type == ImportType::unknown ? ImportType::expense : row.type;
    Json payload = jsonObject(11);
    appendEntry(payload, toStd(PayloadKey::type), toStd(type));
    appendEntry(payload, toStd(PayloadKey::amountMinor), row.amountMinor ? Json(*row.amountMinor) : Json(nullptr));
    appendEntry(payload, toStd(PayloadKey::currency), toStd(row.currency));
    appendEntry(payload, toStd(PayloadKey::accountId), jsonOrNull(accountId));
    if (type == ImportType::transfer) {
        appendEntry(payload, toStd(PayloadKey::toAccountId), nullptr);
    }
    if (type == ImportType::expense || type == ImportType::income) {
        appendEntry(payload, toStd(PayloadKey::categoryId), jsonOrNull(categoryId));
    }
    appendEntry(payload, toStd(PayloadKey::merchant), jsonOrNull(row.merchant));
    appendEntry(payload, toStd(PayloadKey::description), jsonOrNull(row.description ? row.description : row.merchant));
    appendEntry(payload, toStd(PayloadKey::occurredAt),
                row.occurredAt ? Json(toStd(row.occurredAt->toIso8601String())) : Json(nullptr));
    Json metadata = jsonObject(3);
    appendEntry(metadata, toStd(ImportMetadata::line), row.line);
    if (row.categoryHint) {
        appendEntry(metadata, toStd(ImportMetadata::categoryHint), toStd(*row.categoryHint));
    }
    if (row.accountHint) {
        appendEntry(metadata, toStd(ImportMetadata::accountHint), toStd(*row.accountHint));
    }
    appendEntry(payload, toStd(PayloadKey::metadata), std::move(metadata));

    DraftInput input;
    input.kind = DraftKind::create;
    input.payload = std::move(payload);
    input.confidence = row.problems.isEmpty() ? kImportConfidence : kImportConfidenceWithProblems;
    input.eventFingerprint = row.fingerprint;
    input.dropIfDuplicate = true;
    return input;
}

namespace BillImportDetail {

namespace {

// Whether the text starts "yyyy-MM-dd HH:mm:ss" (or with "T" in the middle), ASCII digits in every digit place.
bool startsAsPlainDateTime(QStringView t) noexcept {
    static constexpr char16_t kLayout[] = u"0000-00-00 00:00:00";
    constexpr qsizetype kLength = std::size(kLayout) - 1;
    if (t.size() < kLength) {
        return false;
    }
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t c = t[i].unicode();
        const bool fits = kLayout[i] == u'0' ? (c >= u'0' && c <= u'9') : (c == kLayout[i] || (i == 10 && c == u'T'));
        if (!fits) {
            return false;
        }
    }
    return true;
}

} // namespace

OccurredAt parseDateTime(const QString& text, int offsetMinutes) {
    // Most exports write this form already. The rewriting of the general reader leaves its 19 characters alone and
    // its pattern takes them field by field, whatever follows, so they are handed on as they stand (with "T").
    QString t = trimmed(text);
    if (startsAsPlainDateTime(t)) {
        t.truncate(19);
        t[10] = u'T';
        return OccurredAt::parse(t, offsetMinutes);
    }
    return parseDateTimeGeneral(text, offsetMinutes);
}

OccurredAt parseDateTimeGeneral(const QString& text, int offsetMinutes) {
    QString t = trimmed(text);
    t.replace(u'/', u'-');
    t.replace(u'年', u'-');
    t.replace(u'月', u'-');
    t.remove(u'日');
    t.replace(whiteRunRe(), u" "_s);
    const QRegularExpressionMatch m = dateTimeRe().match(t);
    if (!m.hasMatch()) {
        throw FormatError(kInvalidDateTime + text);
    }
    const auto pad2 = [](const QString& s) { return s.rightJustified(2, u'0'); };
    const QString hour = m.capturedLength(4) > 0 ? pad2(m.captured(4)) : u"12"_s;
    const QString minute = m.capturedLength(5) > 0 ? m.captured(5) : u"00"_s;
    const QString second = m.capturedLength(6) > 0 ? m.captured(6) : u"00"_s;
    const QString iso = m.captured(1) + u'-' + pad2(m.captured(2)) + u'-' + pad2(m.captured(3)) + u'T' + hour + u':' +
                        minute + u':' + second;
    return OccurredAt::parse(iso, offsetMinutes);
}

QString hash(const QString& text) {
    constexpr qint64 kModA = 2147483647;
    constexpr qint64 kModB = 2147483629;
    qint64 a = 7;
    qint64 b = 13;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        const qint64 x = static_cast<unsigned char>(c);
        a = (a * 131 + x) % kModA;
        b = (b * 137 + x) % kModB;
    }
    return hex8(a) + hex8(b);
}

} // namespace BillImportDetail

} // namespace tavrin
