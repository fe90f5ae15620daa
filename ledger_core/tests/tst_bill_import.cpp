/*
 * Tests for bill import. It reads exported bytes into text, splits CSV records into cells, finds
 * the header row and its columns, and turns each data line into an ImportedRow: amount, direction,
 * currency, time, texts, a fingerprint and a list of problems. Rows then become create drafts.
 * Most cases come in pairs: a `_data` slot lists named rows and its partner fetches them and
 * compares. Fixture files come from TAVRIN_FIXTURES_DIR. Exports kept beside the checkout are
 * optional, and their tests skip when the folder is missing. Two tests propose drafts on a
 * LedgerFixture ledger to show that fingerprints make a second import drop every row.
 */
#include "ledger_core/bill_import.h"

#include "ledger_fixture.h"

#include "common/errors.h"
#include "common/json.h"
#include "ledger_core/ledger.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The UTC offset in minutes that the parser gives to times written without one: 480 minutes is
// +08:00, and dateTime's -330 row shows the same rule giving -05:30.
constexpr int kChina = 480;

// Reads a whole file as bytes. A file that cannot be opened stops the run, so a missing fixture
// cannot look like an empty bill.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qFatal("cannot open %s", qPrintable(path));
    }
    return f.readAll();
}

// Fixture files sit in the bills subfolder of the configured fixtures directory.
QString fixture(const QString& name) {
    return QString::fromUtf8(TAVRIN_FIXTURES_DIR) + u"/bills/"_s + name;
}

// The bill exports of real payment apps kept beside the checkout, when they are there.
QString sharedBills() {
    // The tests that use this path check that the folder exists and skip when it does not.
    return QString::fromUtf8(TAVRIN_SOURCE_DIR) + u"/../shared/fixtures/bills"_s;
}

// The message of the FormatError f throws, or "no failure".
template <typename F> QString formatFailure(F&& f) {
    try {
        f();
    } catch (const FormatError& e) {
        return e.message();
    }
    return u"no failure"_s;
}

// Absent times become "none", so QTEST can compare them as text with the expected column.
QString iso(const std::optional<OccurredAt>& t) {
    return t ? t->toIso8601String() : u"none"_s;
}

// Turns an optional text into a plain string, with a marker that no real cell in these tests
// holds.
QString orNone(const std::optional<QString>& s) {
    return s ? *s : u"<none>"_s;
}

// The one row of a file made of a header and one data line.
ImportedRow onlyRow(const QString& header, const QString& line, int offset = kChina) {
    const QList<ImportedRow> rows = parseBillCsv(header + u"\n"_s + line + u"\n"_s, offset);
    if (rows.size() != 1) {
        qFatal("expected one row, got %d", int(rows.size()));
    }
    return rows.first();
}

// An eight-column header that holds both 交易类型 and 收/支, shared by the status, fingerprint, draft
// and line-break tests.
const QString kWalletHeader = u"交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态"_s;

} // namespace

// QtTest runs each private slot as a test function, and each `_data` slot supplies the rows of the
// slot with the same name.
class TestBillImport : public QObject {
    Q_OBJECT

private slots:
    // Pins the hash's output for ASCII, empty and non-ASCII input. Fingerprints are built from it
    // and compared between imports, so different output would stop an earlier import's rows from
    // being recognised.
    void hash_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("abc") << u"abc"_s << u"0109b82f021a0d0b"_s;
        QTest::newRow("empty") << QString() << u"000000070000000d"_s;
        QTest::newRow("chinese (utf-8 bytes)") << u"星巴克"_s << u"5da8e5985e141cc2"_s;
    }
    void hash() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(BillImportDetail::hash(input), expected);
    }

    // Cells are split on commas and never trimmed. An empty line still gives one empty cell, and a
    // trailing comma gives a final empty cell. A quote may open mid-cell: its marks are dropped
    // and the text joins up, so ab"c,d"e becomes abc,de. Text after a closing quote stays. An
    // unclosed quote runs to the end of the line and keeps its commas.
    void parseCsvLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("empty line") << QString() << QStringList{QString()};
        QTest::newRow("plain") << u"a,b,c"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("not trimmed") << u" a , b\t"_s << QStringList{u" a "_s, u" b\t"_s};
        QTest::newRow("trailing comma") << u"a,"_s << QStringList{u"a"_s, QString()};
        QTest::newRow("comma inside quotes") << u"\"1,280.50\",x"_s << QStringList{u"1,280.50"_s, u"x"_s};
        QTest::newRow("doubled quote") << u"\"a\"\"b\""_s << QStringList{u"a\"b"_s};
        QTest::newRow("quote opens mid-cell") << u"ab\"c,d\"e,f"_s << QStringList{u"abc,de"_s, u"f"_s};
        QTest::newRow("quoted then tab") << u"\"3985734\"\t,x"_s << QStringList{u"3985734\t"_s, u"x"_s};
        QTest::newRow("unclosed quote") << u"\"abc,d"_s << QStringList{u"abc,d"_s};
    }
    void parseCsvLine() {
        QFETCH(QString, line);
        QFETCH(QStringList, cells);
        QCOMPARE(tavrin::parseCsvLine(line), cells);
    }

    // The expected index is that of the first line whose cells name both a time and an amount, in
    // any letter case, even inside one cell. A line with only a time word does not count, and -1
    // means no line qualifies.
    void findHeaderRow_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("title, blank, header") << u"账单\n\n时间,金额\n2024-01-01,1"_s << 2;
        QTest::newRow("english any case") << u"x\nDATE,Amount\n"_s << 1;
        QTest::newRow("both words in one cell") << u"交易时间与金额\n"_s << 0;
        QTest::newRow("time without amount") << u"起始时间：2024\n收入：1笔 28.50元\n"_s << -1;
        QTest::newRow("none") << u"05/01/2023,DOLLARAMA,1.96\n"_s << -1;
    }
    void findHeaderRow() {
        QFETCH(QString, text);
        QFETCH(int, index);
        QList<QStringList> lines;
        // findHeaderRow works on lines that are already split into cells, so the text is cut on
        // newlines and each piece is parsed first.
        for (const QString& line : text.split(u'\n')) {
            lines.append(tavrin::parseCsvLine(line));
        }
        QCOMPARE(tavrin::findHeaderRow(lines), index);
    }

    // A text with no header line, including an empty one, fails with noHeader. A header that is
    // found but lacks a required column fails with missingColumns: "Trade Time" contains a time
    // word yet neither equals nor begins with a candidate, and "实付金额" contains 金额 in the same way.
    void headerErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("no header") << u"05/01/2023,DOLLARAMA,1.96\n05/02/2023,X,2\n"_s << BillImportText::noHeader;
        QTest::newRow("empty text") << QString() << BillImportText::noHeader;
        QTest::newRow("trade time neither equals nor begins with a candidate")
            << u"Trade Time,Amount\n2024-01-01,1\n"_s << BillImportText::missingColumns;
        QTest::newRow("no amount column") << u"时间,实付金额\n2024-01-01,1\n"_s << BillImportText::missingColumns;
    }
    void headerErrors() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(formatFailure([&] { parseBillCsv(text, kChina); }), message);
    }

    // Which columns are found: the expected cells of one line, read back from the row.
    void columns_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("merchant");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("accountHint");
        QTest::addColumn<QString>("categoryHint");
        QTest::addColumn<QString>("currency");

        // 收/支 comes before 交易类型 among the type candidates: the line's 转账 is not read as a transfer.
        QTest::newRow("wallet header") << kWalletHeader
                                       << u"2024-01-05 12:45:27,转账,房东,房租,支出,¥500.00,零钱通,支付成功"_s
                                       << ImportType::expense << u"2024-01-05T12:45:27.000+08:00"_s << u"房东"_s
                                       << u"房租"_s << u"零钱通"_s << u"<none>"_s << u"CNY"_s;
        // Blanks around a header cell and full-width brackets still match. With no type column the
        // type is unknown, a date with no clock becomes noon, and a lower-case currency comes back
        // upper-case.
        QTest::newRow("full-width brackets, category, currency")
            << u"日期 ,金额（元）,交易分类,商户, 币种 ,备注"_s << u"2024-01-05,3.00,餐饮,店,usd,午饭"_s
            << ImportType::unknown << u"2024-01-05T12:00:00.000+08:00"_s << u"店"_s << u"午饭"_s << u"<none>"_s
            << u"餐饮"_s << u"USD"_s;
        // Separate date and time columns are joined into one time, and an English type word sets
        // the direction.
        QTest::newRow("date and time columns") << u"Date,Time,Amount,Type"_s << u"2024-01-05,09:05,5,expense"_s
                                               << ImportType::expense << u"2024-01-05T09:05:00.000+08:00"_s
                                               << u"<none>"_s << u"<none>"_s << u"<none>"_s << u"<none>"_s << u"CNY"_s;
        QTest::newRow("time column only") << u"Time,Amount,Type"_s << u"2024-01-05 09:05,5,income"_s
                                          << ImportType::income << u"2024-01-05T09:05:00.000+08:00"_s << u"<none>"_s
                                          << u"<none>"_s << u"<none>"_s << u"<none>"_s << u"CNY"_s;
        // "Time of trade" and "Type of payment" are found because they begin with a candidate
        // name.
        QTest::newRow("found by prefix") << u"Time of trade,Amount,Type of payment"_s << u"2024-01-05,5,transfer"_s
                                         << ImportType::transfer << u"2024-01-05T12:00:00.000+08:00"_s << u"<none>"_s
                                         << u"<none>"_s << u"<none>"_s << u"<none>"_s << u"CNY"_s;
        // 时间戳 begins with 时间, but the later cell that equals 时间 wins. That is why the x in the
        // first column is not read as the time.
        QTest::newRow("equality beats an earlier prefix match")
            << u"时间戳,时间,金额"_s << u"x,2024-01-05 08:00,5"_s << ImportType::unknown
            << u"2024-01-05T08:00:00.000+08:00"_s << u"<none>"_s << u"<none>"_s << u"<none>"_s << u"<none>"_s
            << u"CNY"_s;
    }
    void columns() {
        QFETCH(QString, header);
        QFETCH(QString, line);
        const ImportedRow row = onlyRow(header, line);
        QTEST(row.type, "type");
        QTEST(iso(row.occurredAt), "time");
        QTEST(orNone(row.merchant), "merchant");
        QTEST(orNone(row.description), "description");
        QTEST(orNone(row.accountHint), "accountHint");
        QTEST(orNone(row.categoryHint), "categoryHint");
        QTEST(row.currency, "currency");
    }

    // A minor of -1 means the amount is absent. The direction comes from the type word together
    // with the amount's sign: with "/", no word or 不计收支, the sign decides, and an unsigned amount
    // stays unknown with an unknownDirection problem. Amounts allow at most the currency's
    // fraction digits. Zero is read but flagged. A 已退款 suffix keeps the paid amount and records
    // the refunded figure. 100000000000.00 in two-digit units is 10000000000000, the value
    // kMaxAmountMinor must hold.
    void amountsAndTypes_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<qint64>("minor"); // -1 for none
        QTest::addColumn<QString>("rowType");
        QTest::addColumn<QString>("rowCurrency");
        QTest::addColumn<QStringList>("problems");

        const QStringList none;
        const QStringList unknown{BillImportText::unknownDirection};
        QTest::newRow("grouped with sign")
            << u"¥1,280.50"_s << u"支出"_s << QString() << qint64(128050) << ImportType::expense << u"CNY"_s << none;
        QTest::newRow("full-width sign and 元")
            << u"￥ 28 元"_s << u"消费"_s << QString() << qint64(2800) << ImportType::expense << u"CNY"_s << none;
        QTest::newRow("minus with slash")
            << u"-28"_s << u"/"_s << QString() << qint64(2800) << ImportType::expense << u"CNY"_s << none;
        QTest::newRow("plus with empty type")
            << u"+28"_s << QString() << QString() << qint64(2800) << ImportType::income << u"CNY"_s << none;
        QTest::newRow("neither in nor out, minus")
            << u"-5.00"_s << u"不计收支"_s << QString() << qint64(500) << ImportType::expense << u"CNY"_s << none;
        QTest::newRow("unsigned with slash")
            << u"28"_s << u"/"_s << QString() << qint64(2800) << ImportType::unknown << u"CNY"_s << unknown;
        QTest::newRow("refund is income")
            << u"16.03"_s << u"退款"_s << QString() << qint64(1603) << ImportType::income << u"CNY"_s << none;
        QTest::newRow("transfer") << u"5"_s << u"转账"_s << QString() << qint64(500) << ImportType::transfer << u"CNY"_s
                                  << none;
        QTest::newRow("other word") << u"5"_s << u"其他"_s << QString() << qint64(500) << ImportType::unknown
                                    << u"CNY"_s << unknown;
        QTest::newRow("type words are case-sensitive")
            << u"5"_s << u"Expense"_s << QString() << qint64(500) << ImportType::unknown << u"CNY"_s << unknown;
        QTest::newRow("too many fraction digits")
            << u"12.345"_s << u"支出"_s << QString() << qint64(-1) << ImportType::expense << u"CNY"_s
            << QStringList{BillImportText::unreadableAmount + u"12.345"_s};
        QTest::newRow("zero") << u"0.00"_s << u"支出"_s << QString() << qint64(0) << ImportType::expense << u"CNY"_s
                              << QStringList{BillImportText::zeroAmount};
        QTest::newRow("partly refunded") << u"131.77(已退款89.84)"_s << u"支出"_s << QString() << qint64(13177)
                                         << ImportType::expense << u"CNY"_s
                                         << QStringList{BillImportText::partlyRefunded + u"89.84"_s};
        QTest::newRow("partly refunded, full-width brackets")
            << u"-131.77（已退款￥89.84）"_s << u"/"_s << QString() << qint64(13177) << ImportType::expense << u"CNY"_s
            << QStringList{BillImportText::partlyRefunded + u"89.84"_s};
        QTest::newRow("letters") << u"131.77元整"_s << u"支出"_s << QString() << qint64(-1) << ImportType::expense
                                 << u"CNY"_s << QStringList{BillImportText::unreadableAmount + u"131.77元整"_s};
        QTest::newRow("lower-case currency")
            << u"5.5"_s << u"支出"_s << u"usd"_s << qint64(550) << ImportType::expense << u"USD"_s << none;
        QTest::newRow("zero-digit currency")
            << u"100"_s << u"支出"_s << u"JPY"_s << qint64(100) << ImportType::expense << u"JPY"_s << none;
        QTest::newRow("unknown currency read in CNY")
            << u"5.50"_s << u"支出"_s << u"XYZ"_s << qint64(550) << ImportType::expense << u"CNY"_s << none;
        QTest::newRow("largest amount") << u"100000000000.00"_s << u"支出"_s << QString() << kMaxAmountMinor
                                        << ImportType::expense << u"CNY"_s << none;
        QTest::newRow("above the largest amount")
            << u"100000000000.01"_s << u"支出"_s << QString() << qint64(-1) << ImportType::expense << u"CNY"_s
            << QStringList{BillImportText::unreadableAmount + u"100000000000.01"_s};
        // 92233720368547758.08 in minor units is 9223372036854775808, which is 2^63, one past the
        // largest qint64. The amount must come back unreadable, not wrapped.
        QTest::newRow("beyond the minor-unit integer")
            << u"92233720368547758.08"_s << u"支出"_s << QString() << qint64(-1) << ImportType::expense << u"CNY"_s
            << QStringList{BillImportText::unreadableAmount + u"92233720368547758.08"_s};
        QTest::newRow("double sign at the most negative value")
            << u"--92233720368547758.08"_s << u"支出"_s << QString() << qint64(-1) << ImportType::expense << u"CNY"_s
            << QStringList{BillImportText::unreadableAmount + u"--92233720368547758.08"_s};
        // An empty amount cell gives unreadableAmount with nothing appended, listed before the
        // direction problem.
        QTest::newRow("empty amount and unknown direction")
            << QString() << u"/"_s << QString() << qint64(-1) << ImportType::unknown << u"CNY"_s
            << QStringList{BillImportText::unreadableAmount, BillImportText::unknownDirection};
    }
    void amountsAndTypes() {
        QFETCH(QString, amount);
        QFETCH(QString, type);
        QFETCH(QString, currency);
        QFETCH(qint64, minor);
        // The amount is quoted so that grouping commas stay in the amount cell. The row's columns
        // are time, amount, type word and currency.
        const QString line = u"2024-01-05,\""_s + amount + u"\","_s + type + u',' + currency;
        const ImportedRow row = onlyRow(u"时间,金额,收支,币种"_s, line);
        // The presence check sits beside the value check so that a read 0, as in the zero row, is
        // told apart from an absent amount.
        QCOMPARE(row.amountMinor.value_or(-1), minor);
        QCOMPARE(row.amountMinor.has_value(), minor >= 0);
        QTEST(row.type, "rowType");
        QTEST(row.currency, "rowCurrency");
        QTEST(row.problems, "problems");
    }

    // Statuses meaning that no money moved (refunded, closed, cancelled, failed) drop the line
    // entirely, while a paid or empty status keeps it. The check counts the parsed rows.
    void skippedStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("fully refunded") << u"已全额退款"_s << false;
        QTest::newRow("closed") << u"交易关闭"_s << false;
        QTest::newRow("refund succeeded") << u"退款成功"_s << false;
        QTest::newRow("cancelled") << u"已撤销"_s << false;
        QTest::newRow("failed") << u"支付失败"_s << false;
        QTest::newRow("paid") << u"支付成功"_s << true;
        QTest::newRow("no status") << QString() << true;
    }
    void skippedStatus() {
        QFETCH(QString, status);
        QFETCH(bool, kept);
        const QString text = kWalletHeader + u"\n2024-01-05 12:00:00,商户消费,店,饭,支出,¥5,零钱,"_s + status;
        QCOMPARE(parseBillCsv(text, kChina).size(), kept ? 1 : 0);
    }

    void skippedLines() {
        // Blank lines, lines too short to reach the amount or time column, and a footer are no rows; line numbers
        // keep counting from the file's first line through CRLF and lone CR line ends.
        const QString text = u"\uFEFF标题\r\n\r\n金额,备注,时间\r,,\n5\n5,x\n5,y,2024-01-05\r\n\n"_s;
        const QList<ImportedRow> rows = parseBillCsv(text, kChina);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].line, 7);
        QCOMPARE(orNone(rows[0].description), u"y"_s);
    }

    // An empty expected value means the text must fail. One-digit parts are accepted, and a date
    // alone becomes noon. Fraction and offset after the seconds are ignored: the offset argument
    // applies and milliseconds print as .000. A day-first date is rejected, not guessed.
    void dateTime_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected"); // empty: fails
        QTest::newRow("chinese date, short hour")
            << u"2024年1月5日 9:05"_s << kChina << u"2024-01-05T09:05:00.000+08:00"_s;
        QTest::newRow("slashes, no time is noon") << u"2024/01/05"_s << kChina << u"2024-01-05T12:00:00.000+08:00"_s;
        QTest::newRow("T and seconds") << u"2024-1-5T23:59:59"_s << kChina << u"2024-01-05T23:59:59.000+08:00"_s;
        QTest::newRow("blank runs and tab")
            << u" 2024-01-05 \t 09:05\t"_s << kChina << u"2024-01-05T09:05:00.000+08:00"_s;
        QTest::newRow("what follows is ignored")
            << u"2024-01-05 09:05:33.123+05:00"_s << kChina << u"2024-01-05T09:05:33.000+08:00"_s;
        QTest::newRow("other offset") << u"2024-01-05 09:05"_s << -330 << u"2024-01-05T09:05:00.000-05:30"_s;
        QTest::newRow("day first") << u"05/01/2024"_s << kChina << QString();
        QTest::newRow("month 13") << u"2024-13-01"_s << kChina << QString();
        QTest::newRow("empty") << QString() << kChina << QString();
    }
    void dateTime() {
        QFETCH(QString, input);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        // For failing rows only some FormatError is required; its message is not pinned here.
        if (expected.isEmpty()) {
            QVERIFY(formatFailure([&] { BillImportDetail::parseDateTime(input, offset); }) != u"no failure"_s);
        } else {
            QCOMPARE(BillImportDetail::parseDateTime(input, offset).toIso8601String(), expected);
        }
    }

    // The plain form takes a shorter way; every text gives what the general reader gives, or the same failure.
    void dateTimeShortWayAgrees_data() {
        QTest::addColumn<QString>("input");
        // The rows mix texts that must read with near misses: a common-year 29 February, hour 24,
        // second 60, other separators, full-width digits and a letter O for a zero.
        const auto row = [](const char* name, const QString& input) { QTest::newRow(name) << input; };
        row("plain", u"2021-06-14 14:00:38"_s);
        row("with T", u"2021-06-14T14:00:38"_s);
        row("trailing blank and comma cell", u"2021-06-14 14:00:38 "_s);
        row("leading blanks", u"  2021-06-14 14:00:38"_s);
        row("fraction and offset ignored", u"2021-06-14 14:00:38.999+05:00"_s);
        row("seven second digits", u"2021-06-14 14:00:389"_s);
        row("text after", u"2021-06-14 14:00:38 星期一"_s);
        row("chinese day mark after", u"2021-06-14 14:00:38日"_s);
        row("leap day", u"2024-02-29 23:59:59"_s);
        row("year zero", u"0000-01-01 00:00:00"_s);
        row("before 1970", u"1969-12-31 23:59:59"_s);
        row("29 February of a common year", u"2023-02-29 10:00:00"_s);
        row("month 13", u"2021-13-14 14:00:38"_s);
        row("hour 24", u"2021-06-14 24:00:00"_s);
        row("second 60", u"2021-06-14 14:00:60"_s);
        row("tab in the middle", u"2021-06-14\t14:00:38"_s);
        row("two blanks in the middle", u"2021-06-14  14:00:38"_s);
        row("ideographic blank in the middle", u"2021-06-14\u300014:00:38"_s);
        row("lower-case t", u"2021-06-14t14:00:38"_s);
        row("slashes", u"2021/06/14 14:00:38"_s);
        row("chinese date", u"2021年06月14日 14:00:38"_s);
        row("no seconds", u"2021-06-14 14:00"_s);
        row("one-digit hour", u"2021-06-14 4:00:38"_s);
        row("one-digit month", u"2021-6-14 14:00:38"_s);
        row("full-width digit", u"2021-06-14 1４:00:38"_s);
        row("letter for a digit", u"2021-06-14 14:0O:38"_s);
        row("date alone", u"2021-06-14"_s);
    }
    void dateTimeShortWayAgrees() {
        QFETCH(QString, input);
        // Three offsets, one of them negative and not a whole hour (-05:45), check the offset
        // printing too. Each reader yields its ISO text or its failure message, so equal strings
        // mean the same success or the same message.
        for (const int offset : {kChina, 0, -345}) {
            const auto read = [&](OccurredAt (*reader)(const QString&, int)) {
                QString result;
                const QString failure = formatFailure([&] { result = reader(input, offset).toIso8601String(); });
                return failure == u"no failure"_s ? result : failure;
            };
            QCOMPARE(read(&BillImportDetail::parseDateTime), read(&BillImportDetail::parseDateTimeGeneral));
        }
    }

    // Inside a file an unreadable time neither throws nor drops the line. The row keeps an empty
    // time, a problem carrying the cell's text, and the lower draft confidence.
    void unreadableTimeIsAProblem() {
        const ImportedRow row = onlyRow(u"时间,金额,收支"_s, u"05/01/2024,5,支出"_s);
        QVERIFY(!row.occurredAt);
        QCOMPARE(row.problems, QStringList{BillImportText::unreadableTime + u"05/01/2024"_s});
        QCOMPARE(importedRowToDraft(row, std::nullopt, std::nullopt).confidence, kImportConfidenceWithProblems);
    }

    void walletFixture() {
        const QList<ImportedRow> rows =
            parseBillCsv(tavrin::decodeBillBytes(readFile(fixture(u"wallet-utf8.csv"_s))), kChina);
        QCOMPARE(rows.size(), 5); // line 9 was fully refunded; the last line is blank

        // The first row is compared whole, including the fingerprint that import computed, so any
        // field the parser adds or changes shows up here.
        ImportedRow first;
        first.line = 7;
        first.type = ImportType::expense;
        first.amountMinor = 2816;
        first.currency = u"CNY"_s;
        first.occurredAt = OccurredAt::parse(u"2024-01-05T12:45:27+08:00"_s);
        first.merchant = u"云膳米线(广场店)"_s;
        first.description = u"总共消费:28.16"_s;
        first.accountHint = u"中国银行(1234)"_s;
        first.fingerprint = u"import:71419cd67457bc84"_s;
        QCOMPARE(rows[0], first);

        QCOMPARE(rows[1].line, 8);
        QCOMPARE(rows[1].type, ImportType::income);
        QCOMPARE(rows[1].amountMinor, std::optional<qint64>(35));
        QCOMPARE(rows[2].line, 10);
        QCOMPARE(rows[2].amountMinor, std::optional<qint64>(128050));
        QCOMPARE(rows[3].type, ImportType::unknown);
        QCOMPARE(rows[3].problems, QStringList{BillImportText::unknownDirection});
        // The merchant was quoted around a comma and the description held doubled quotes. A zero
        // amount still yields a row, with a problem attached.
        QCOMPARE(orNone(rows[4].merchant), u"甲,乙便利店"_s);
        QCOMPARE(orNone(rows[4].description), u"买了\"好\"东西"_s);
        QCOMPARE(rows[4].problems, QStringList{BillImportText::zeroAmount});
        QCOMPARE(rows[4].fingerprint, u"import:44fe2f24625de548"_s);
    }

    void gbkFixture() {
        const QByteArray bytes = readFile(fixture(u"wallet-gbk.csv"_s));
        // Read as UTF-8 the header's words are lost and no header is found.
        QCOMPARE(formatFailure([&] { parseBillCsv(QString::fromUtf8(bytes), kChina); }), BillImportText::noHeader);

        const QList<ImportedRow> rows = parseBillCsv(tavrin::decodeBillBytes(bytes), kChina);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].line, 9);
        QCOMPARE(rows[0].type, ImportType::expense);
        QCOMPARE(rows[0].amountMinor, std::optional<qint64>(4974));
        QCOMPARE(orNone(rows[0].merchant), u"张三"_s);
        QCOMPARE(orNone(rows[0].description), u"亲情卡"_s);
        QCOMPARE(orNone(rows[0].accountHint), u"交通银行信用卡(7449)"_s);
        QCOMPARE(orNone(rows[0].categoryHint), u"亲友代付"_s);
        QCOMPARE(iso(rows[0].occurredAt), u"2024-02-12T21:32:14.000+08:00"_s);
        QCOMPARE(rows[0].fingerprint, u"import:2e2b6a4d0dcf9117"_s);
        QCOMPARE(rows[1].line, 11);
        QCOMPARE(rows[1].type, ImportType::unknown);
        QCOMPARE(rows[2].line, 12);
        QCOMPARE(rows[2].type, ImportType::income);
        QCOMPARE(rows[2].amountMinor, std::optional<qint64>(2850));
    }

    void statementFixture() {
        // The file starts with a UTF-8 byte-order mark, and decoding must strip it so the first
        // line's cells do not begin with U+FEFF.
        const QByteArray bytes = readFile(fixture(u"statement-bom-crlf.csv"_s));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString decoded = tavrin::decodeBillBytes(bytes);
        QVERIFY(!decoded.startsWith(QChar(0xFEFF)));
        const QList<ImportedRow> rows = parseBillCsv(decoded, kChina);
        QCOMPARE(rows.size(), 4);

        QCOMPARE(rows[0].line, 4);
        QCOMPARE(rows[0].type, ImportType::expense);
        QCOMPARE(rows[0].currency, u"USD"_s);
        QCOMPARE(rows[0].amountMinor, std::optional<qint64>(2800));
        QCOMPARE(iso(rows[0].occurredAt), u"2024-01-05T09:05:00.000+08:00"_s);
        QCOMPARE(rows[0].fingerprint, u"import:7ed42b510744bae9"_s);

        // An empty clock cell still adds its blank to the time text, and the fingerprint keeps the sign.
        QCOMPARE(rows[1].type, ImportType::income);
        QCOMPARE(rows[1].amountMinor, std::optional<qint64>(128050));
        QCOMPARE(iso(rows[1].occurredAt), u"2024-01-06T12:00:00.000+08:00"_s);
        QCOMPARE(rows[1].fingerprint, u"import:2e79d3a374f30be1"_s);

        QCOMPARE(rows[2].currency, u"CNY"_s);
        QCOMPARE(rows[2].problems, QStringList{BillImportText::unreadableAmount + u"12.345"_s});
        // The problem text shows the date and clock cells joined with a blank before the time was
        // read.
        QCOMPARE(rows[3].problems, QStringList{BillImportText::unreadableTime + u"05/01/2024 10:00"_s});
    }

    void noHeaderFixture() {
        QCOMPARE(
            formatFailure([] { parseBillCsv(tavrin::decodeBillBytes(readFile(fixture(u"no-header.csv"_s))), kChina); }),
            BillImportText::noHeader);
    }

    // Valid UTF-8 is read as UTF-8 with its byte-order mark removed. Bytes that are not valid
    // UTF-8 are read as GBK, giving the text in the row. Empty bytes give empty text.
    void decodeBillBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("a,b") << u"a,b"_s;
        QTest::newRow("utf-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF\xE9\x87\x91\xE9\xA2\x9D") << u"金额"_s;
        QTest::newRow("gbk") << QByteArray("\xBD\xF0\xB6\xEE,\xCA\xB1\xBC\xE4") << u"金额,时间"_s;
        QTest::newRow("empty") << QByteArray() << QString();
    }
    // A UTF-8 export with one damaged byte reads as neither: the message says so, instead of a GB18030 reading
    // that finds no header.
    void undecodableBytesSayTheEncodingIsUnreadable() {
        QByteArray bytes = readFile(fixture(u"wallet-utf8.csv"_s));
        QVERIFY(bytes.contains("\xE9\x87\x91")); // 金
        // 0xFF never occurs in valid UTF-8, so placing it before the first such character spoils
        // the UTF-8 reading of the file.
        bytes.insert(bytes.indexOf("\xE9\x87\x91"), '\xFF');
        QCOMPARE(formatFailure([&] { tavrin::decodeBillBytes(bytes); }), BillImportText::unreadableEncoding);
    }
    void decodeBillBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(tavrin::decodeBillBytes(bytes), text);
    }

    // Payloads are compared as exact JSON text, so key order matters: type, amount, currency,
    // accounts, category, merchant, description, time, then metadata with the line and hints. A
    // transfer gets a null to_account_id and no category_id. An unknown type is written as an
    // expense, and any problem lowers the confidence.
    void rowToDraft_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withProblem");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<double>("confidence");

        const QString tail =
            u"\"merchant\":\"云膳米线\",\"description\":\"米线\","
            "\"occurred_at\":\"2024-01-05T12:45:27.000+08:00\","
            "\"metadata\":{\"import_line\":7,\"category_hint\":\"餐饮美食\",\"account_hint\":\"零钱\"}}"_s;
        QTest::newRow("expense") << ImportType::expense << false
                                 << u"{\"type\":\"expense\",\"amount_minor\":2816,\"currency\":\"CNY\","
                                    "\"account_id\":\"wechat\",\"category_id\":\"food\","_s +
                                        tail
                                 << kImportConfidence;
        QTest::newRow("income") << ImportType::income << false
                                << u"{\"type\":\"income\",\"amount_minor\":2816,\"currency\":\"CNY\","
                                   "\"account_id\":\"wechat\",\"category_id\":\"food\","_s +
                                       tail
                                << kImportConfidence;
        QTest::newRow("transfer has a null receiving account and no category")
            << ImportType::transfer << false
            << u"{\"type\":\"transfer\",\"amount_minor\":2816,\"currency\":\"CNY\","
               "\"account_id\":\"wechat\",\"to_account_id\":null,"_s +
                   tail
            << kImportConfidence;
        QTest::newRow("unknown becomes an expense, a problem lowers the confidence")
            << ImportType::unknown << true
            << u"{\"type\":\"expense\",\"amount_minor\":2816,\"currency\":\"CNY\","
               "\"account_id\":\"wechat\",\"category_id\":\"food\","_s +
                   tail
            << kImportConfidenceWithProblems;
    }
    // The account and category ids passed in go straight into the payload. The row's fingerprint
    // becomes the event fingerprint, and dropIfDuplicate is set so that proposing it again is
    // dropped.
    void rowToDraft() {
        QFETCH(QString, type);
        QFETCH(bool, withProblem);
        ImportedRow row;
        row.line = 7;
        row.type = type;
        row.amountMinor = 2816;
        row.occurredAt = OccurredAt::parse(u"2024-01-05T12:45:27+08:00"_s);
        row.merchant = u"云膳米线"_s;
        row.description = u"米线"_s;
        row.accountHint = u"零钱"_s;
        row.categoryHint = u"餐饮美食"_s;
        row.fingerprint = u"import:0123456789abcdef"_s;
        if (withProblem) {
            row.problems.append(BillImportText::unknownDirection);
        }
        const DraftInput input = importedRowToDraft(row, u"wechat"_s, u"food"_s);
        QCOMPARE(input.kind, DraftKind::create);
        QVERIFY(!input.targetTransactionId);
        QTEST(dumpJson(input.payload), "payload");
        QTEST(input.confidence.value_or(-1), "confidence");
        QCOMPARE(input.eventFingerprint, std::optional<QString>(row.fingerprint));
        QVERIFY(input.dropIfDuplicate);
    }

    void rowToDraftWithoutValues() {
        // No amount, no time, no description, no hints, no account or category: nulls, the merchant as the
        // description, and only the line in the metadata.
        ImportedRow row;
        row.line = 3;
        row.type = ImportType::expense;
        row.merchant = u"店"_s;
        row.fingerprint = u"import:0000000000000000"_s;
        row.problems = {BillImportText::unreadableAmount};
        // Without an account or category id both keys are still written, as null.
        const DraftInput input = importedRowToDraft(row, std::nullopt, std::nullopt);
        QCOMPARE(dumpJson(input.payload),
                 u"{\"type\":\"expense\",\"amount_minor\":null,\"currency\":\"CNY\",\"account_id\":null,"
                 "\"category_id\":null,\"merchant\":\"店\",\"description\":\"店\",\"occurred_at\":null,"
                 "\"metadata\":{\"import_line\":3}}"_s);
    }

    void sameLineSameFingerprint() {
        const QString text = kWalletHeader + u"\n2024-01-05 12:00:00,商户消费,店,饭,支出,¥5,零钱,支付成功"_s;
        const QString twice = text + u"\n2024-01-05 12:00:00,商户消费,店,饭,支出,¥5,零钱,支付成功"_s;
        const QList<ImportedRow> a = parseBillCsv(text, kChina);
        const QList<ImportedRow> b = parseBillCsv(twice, kChina);
        QCOMPARE(b.size(), 2);
        // The first keeps the fingerprint a single line has; the repeat, a purchase of its own, gets another,
        // the same in every reading of the file.
        QCOMPARE(b[0].fingerprint, a[0].fingerprint);
        QVERIFY(b[1].fingerprint != a[0].fingerprint);
        // Parsing the same text again, or handing parseBillTable the same cells already split,
        // gives the repeat the same fingerprint. The numbering of repeats depends only on the
        // rows.
        QCOMPARE(parseBillCsv(twice, kChina)[1].fingerprint, b[1].fingerprint);
        const QStringList lines = twice.split(u'\n');
        const QList<QStringList> table{tavrin::parseCsvLine(lines[0]), tavrin::parseCsvLine(lines[1]),
                                       tavrin::parseCsvLine(lines[2])};
        QCOMPARE(parseBillTable(table, kChina)[1].fingerprint, b[1].fingerprint);
        // Another amount, merchant or description changes it.
        const QString other = kWalletHeader + u"\n2024-01-05 12:00:00,商户消费,店,饭,支出,¥5.01,零钱,支付成功"_s;
        QVERIFY(parseBillCsv(other, kChina)[0].fingerprint != a[0].fingerprint);
    }

    // Two identical lines get different fingerprints and become two drafts. Proposing the same
    // inputs again finds both fingerprints already stored and, with dropIfDuplicate set, returns
    // none.
    void identicalLinesAreTwoDraftsAndASecondImportDropsBoth() {
        test::LedgerFixture f;
        f.ledger().seedDefaultCategories();
        f.ledger().createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        const QString line = u"\n2024-01-05 09:30:00,商户消费,咖啡店,拿铁,支出,¥28,零钱,支付成功"_s;
        QList<DraftInput> inputs;
        for (const ImportedRow& row : parseBillCsv(kWalletHeader + line + line, kChina)) {
            inputs.append(importedRowToDraft(row, u"wechat"_s, std::nullopt));
        }
        QCOMPARE(f.ledger().propose(inputs, Source::import_).size(), 2);
        QCOMPARE(f.ledger().propose(inputs, Source::import_).size(), 0);
    }

    // A quoted cell may hold a line break: the record goes on to the closing quote, and its row counts the line
    // it began on.
    void quotedLineBreaksStayInTheirCell() {
        const QString text = kWalletHeader +
                             u"\n2024-01-05 09:30:00,商户消费,咖啡店,\"拿铁\n大杯\",支出,¥28,零钱,支付成功"
                             u"\r\n2024-01-05 12:00:00,商户消费,食堂,\"午饭\r\n套餐\",支出,¥15,零钱,支付成功"
                             u"\n2024-01-05 18:00:00,商户消费,店,12\" 披萨,支出,¥60,零钱,支付成功"
                             u"\n2024-01-05 19:00:00,商户消费,店,饭,支出,¥5,零钱,支付成功"_s;
        const QList<ImportedRow> rows = parseBillCsv(text, kChina);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].description, std::optional<QString>(u"拿铁\n大杯"_s));
        QCOMPARE(rows[0].amountMinor, std::optional<qint64>(2800));
        QCOMPARE(rows[0].line, 2);
        QCOMPARE(rows[1].description, std::optional<QString>(u"午饭\r\n套餐"_s));
        QCOMPARE(rows[1].line, 4);
        // A quote opened inside a cell runs to the end of its line (whose cells it swallows), not beyond.
        QCOMPARE(rows[2].line, 7);
        QCOMPARE(rows[2].amountMinor, std::optional<qint64>(500));
        for (const ImportedRow& row : rows) {
            QVERIFY2(row.problems.isEmpty(), qPrintable(row.problems.join(u", "_s)));
        }
    }

    void quoteThatNeverClosesJoinsNothing() {
        const QString text = kWalletHeader + u"\n2024-01-05 09:30:00,商户消费,咖啡店,\"拿铁,支出,¥28,零钱,支付成功"
                                             u"\n2024-01-05 19:00:00,商户消费,店,饭,支出,¥5,零钱,支付成功"_s;
        const QList<ImportedRow> rows = parseBillCsv(text, kChina);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].line, 3);
        QCOMPARE(rows[0].amountMinor, std::optional<qint64>(500));
    }

    // The 备注 cell supplies the description when it holds text. When it is empty, the 交易说明 cell is
    // used instead.
    void emptyDescriptionFallsBackToTheItemColumn() {
        const QString header = u"交易时间,交易对方,交易说明,金额,收/支,备注"_s;
        const QList<ImportedRow> rows = parseBillCsv(
            header + u"\n2024-01-05 09:30,咖啡店,拿铁,28,支出,\n2024-01-05 10:30,咖啡店,拿铁,28,支出,加冰"_s, kChina);
        QCOMPARE(rows[0].description, std::optional<QString>(u"拿铁"_s));
        QCOMPARE(rows[1].description, std::optional<QString>(u"加冰"_s));
    }

    // Every parsed row, including those with problems, becomes one draft, and each carries its
    // row's fingerprint. Proposing the same inputs again returns nothing.
    void secondImportIsDropped() {
        test::LedgerFixture f;
        f.ledger().seedDefaultCategories();
        f.ledger().createAccount(u"CNY"_s, u"微信"_s, AccountType::eWallet, u"wechat"_s);
        const QList<ImportedRow> rows =
            parseBillCsv(tavrin::decodeBillBytes(readFile(fixture(u"wallet-utf8.csv"_s))), kChina);
        QList<DraftInput> inputs;
        for (const ImportedRow& row : rows) {
            inputs.append(importedRowToDraft(row, u"wechat"_s, std::nullopt));
        }
        const QList<Draft> first = f.ledger().propose(inputs, Source::import_);
        QCOMPARE(first.size(), rows.size());
        QCOMPARE(first[0].eventFingerprint, std::optional<QString>(rows[0].fingerprint));
        QCOMPARE(f.ledger().propose(inputs, Source::import_).size(), 0);
    }

    // The payment apps' own exports, when the folder is beside the checkout.
    void sharedExports_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("firstLine");
        QTest::addColumn<QString>("firstType");
        QTest::addColumn<qint64>("firstAmount");
        QTest::addColumn<QString>("firstTime");
        QTest::addColumn<QString>("firstFingerprint");
        // The expected counts, first lines, amounts, times and fingerprints of the three exports
        // are pinned exactly.
        QTest::newRow("wechat") << u"wechat.csv"_s << 27 << 18 << ImportType::expense << qint64(2816)
                                << u"2019-09-26T12:45:27.000+08:00"_s << u"import:4495e9cf1814c1d4"_s;
        QTest::newRow("alipay 2023") << u"alipay-2023-gbk.csv"_s << 6 << 26 << ImportType::expense << qint64(4974)
                                     << u"2023-02-12T21:32:14.000+08:00"_s << u"import:17aa6d947f93caf9"_s;
        QTest::newRow("alipay 2021") << u"alipay-2021-gbk.csv"_s << 13 << 3 << ImportType::expense << qint64(651)
                                     << u"2021-06-14T14:00:38.000+08:00"_s << u"import:44148c1503daca9c"_s;
    }
    void sharedExports() {
        // Skipping, not failing, lets checkouts without the shared folder pass.
        if (!QDir(sharedBills()).exists()) {
            QSKIP("the shared bill exports are not beside this checkout");
        }
        QFETCH(QString, file);
        const QList<ImportedRow> rows =
            parseBillCsv(tavrin::decodeBillBytes(readFile(sharedBills() + u'/' + file)), kChina);
        QTEST(int(rows.size()), "count");
        QTEST(rows[0].line, "firstLine");
        QTEST(rows[0].type, "firstType");
        QTEST(rows[0].amountMinor.value_or(-1), "firstAmount");
        QTEST(iso(rows[0].occurredAt), "firstTime");
        QTEST(rows[0].fingerprint, "firstFingerprint");
        // Every row's fingerprint is the prefix plus 16 characters, the length of the hash output
        // pinned above, and every row has a time. When one lacks it, the failure prints that row's
        // problems.
        for (const ImportedRow& row : rows) {
            QVERIFY(row.fingerprint.startsWith(BillImportText::fingerprintPrefix));
            QCOMPARE(row.fingerprint.size(), BillImportText::fingerprintPrefix.size() + 16);
            QVERIFY2(row.occurredAt.has_value(), qPrintable(row.problems.join(u'|')));
        }
    }

    void sharedWithoutHeader() {
        if (!QDir(sharedBills()).exists()) {
            QSKIP("the shared bill exports are not beside this checkout");
        }
        // An export that has no header line must fail with noHeader, not yield rows.
        const QString path = sharedBills() + u"/td-no-header.csv"_s;
        QCOMPARE(formatFailure([&] { parseBillCsv(tavrin::decodeBillBytes(readFile(path)), kChina); }),
                 BillImportText::noHeader);
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestBillImport)
#include "tst_bill_import.moc"
