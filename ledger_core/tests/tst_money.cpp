/*
 * Checks the Money value and the Currency table with Qt Test data-driven slots: each *_data slot
 * fills rows and the slot of the same name reads them with QFETCH, checking one case per row.
 * Currency::table and minorUnitOf fix how many fraction digits a currency has, which sets how
 * parse turns text into minor units and how toDecimalString and toString write them back.
 * Subtraction and compareTo throw on a currency mismatch, while == simply sees different
 * currencies as unequal. Refusals are checked by exception type and exact message, built from
 * constants in common/errors.h.
 */
#include "common/errors.h"
#include "ledger_core/models/money.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {
// The full qint64 range, used to show that writing, comparing and subtracting reach the extremes
// without wrapping.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
} // namespace

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    // The table is an ordered list of (code, digits) pairs; the test pins its length, a few
    // positions, that minorUnitOf agrees with every pair, and that no code repeats.
    void currencyTable() {
        const auto& table = Currency::table();
        QCOMPARE(table.size(), 33);
        QCOMPARE(table.first().first, u"CNY"_s);
        QCOMPARE(table.at(27).first, u"IDR"_s);
        QCOMPARE(table.at(28).first, u"JPY"_s);
        QCOMPARE(table.last().first, u"BHD"_s);
        // A repeated code would leave this set with fewer than the table's 33 entries.
        QSet<QString> codes;
        for (const auto& [code, digits] : table) {
            codes.insert(code);
            QCOMPARE(Currency::minorUnitOf(code), digits);
        }
        QCOMPARE(codes.size(), 33);
    }

    // One row for each of the digit counts 2, 0 and 3, with two or three currencies apiece.
    void minorUnits_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("digits");
        QTest::newRow("CNY") << u"CNY"_s << 2;
        QTest::newRow("IDR") << u"IDR"_s << 2;
        QTest::newRow("JPY") << u"JPY"_s << 0;
        QTest::newRow("KRW") << u"KRW"_s << 0;
        QTest::newRow("VND") << u"VND"_s << 0;
        QTest::newRow("KWD") << u"KWD"_s << 3;
        QTest::newRow("BHD") << u"BHD"_s << 3;
    }
    void minorUnits() {
        QFETCH(QString, code);
        QFETCH(int, digits);
        QCOMPARE(Currency::minorUnitOf(code), digits);
        QVERIFY(Currency::isKnown(code));
    }

    // Lookup is exact: case is not folded and blanks are not trimmed, so "cny" and " CNY" are as
    // unknown as an empty code or one absent from the table.
    void unknownCurrency_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("lower case") << u"cny"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("not in table") << u"XAU"_s;
        QTest::newRow("blank around") << u" CNY"_s;
    }
    // isKnown only answers false, while minorUnitOf throws an ArgumentError that carries the fixed
    // message, the argument name and the rejected code unchanged.
    void unknownCurrency() {
        QFETCH(QString, code);
        QVERIFY(!Currency::isKnown(code));
        try {
            Currency::minorUnitOf(code);
            QFAIL("no error");
        } catch (const ArgumentError& e) {
            QCOMPARE(e.message(), kUnknownCurrency);
            QCOMPARE(e.name(), kCurrencyArgument);
            QCOMPARE(e.value(), code);
        }
    }

    // Expected amounts are in minor units, so missing fraction digits count as zeros: "28.5" under
    // CNY's two digits reads as 2850.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<qint64>("amount");
        QTest::newRow("whole CNY") << u"28"_s << u"CNY"_s << qint64(2800);
        QTest::newRow("one digit") << u"28.5"_s << u"CNY"_s << qint64(2850);
        QTest::newRow("0.1") << u"0.1"_s << u"CNY"_s << qint64(10);
        QTest::newRow("0.10") << u"0.10"_s << u"CNY"_s << qint64(10);
        // Blanks are trimmed at both ends and commas dropped: "  1,280.00 " becomes "1280.00",
        // which is 128000 minor units.
        QTest::newRow("grouping and blanks") << u"  1,280.00 "_s << u"CNY"_s << qint64(128000);
        // Commas are not checked against thousands positions: "1,2,3" reads as 123, so 12300.
        QTest::newRow("commas anywhere") << u"1,2,3"_s << u"CNY"_s << qint64(12300);
        QTest::newRow("negative") << u"-3.05"_s << u"CNY"_s << qint64(-305);
        QTest::newRow("minus zero") << u"-0"_s << u"CNY"_s << qint64(0);
        QTest::newRow("leading zeros") << u"007.5"_s << u"CNY"_s << qint64(750);
        QTest::newRow("ideographic blank trimmed") << u"\u300028\u3000"_s << u"CNY"_s << qint64(2800);
        QTest::newRow("JPY whole") << u"100"_s << u"JPY"_s << qint64(100);
        QTest::newRow("KWD three digits") << u"1.234"_s << u"KWD"_s << qint64(1234);
        // KWD has three digits, so "1.2" is padded to 1.200, giving 1200.
        QTest::newRow("KWD padded") << u"1.2"_s << u"KWD"_s << qint64(1200);
        // The largest amount the ledger reads, either way: 10^13 minor units.
        QTest::newRow("largest CNY") << u"100,000,000,000.00"_s << u"CNY"_s << kMaxAmountMinor;
        // The limit is symmetric, so the negative of the largest amount is accepted too.
        QTest::newRow("smallest CNY") << u"-100000000000.00"_s << u"CNY"_s << -kMaxAmountMinor;
        // The same 10^13 minor-unit limit applies whatever the digit count: 10^13 whole yen, or
        // 10^10 dinar with three digits.
        QTest::newRow("largest JPY") << u"10000000000000"_s << u"JPY"_s << kMaxAmountMinor;
        QTest::newRow("largest KWD") << u"10000000000.000"_s << u"KWD"_s << kMaxAmountMinor;
        // Leading zeros do not count against the limit: 31 characters still read as 1.
        QTest::newRow("many leading zeros") << u"0000000000000000000000000000001"_s << u"JPY"_s << qint64(1);
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, currency);
        QFETCH(qint64, amount);
        const Money m = Money::parse(text, currency);
        QCOMPARE(m.amountMinor(), amount);
        QCOMPARE(m.currency(), currency);
    }

    // A malformed text gives kInvalidMoneyText followed by the text. These rows show that a bare
    // leading or trailing dot, a plus sign, currency symbols, full-width digits, blanks inside the
    // number, a doubled minus, exponents and hex are all refused, as are empty and blank text.
    void parseRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("message");
        const auto invalid = [](const QString& t) { return kInvalidMoneyText + t; };
        for (const QString& t : {u".5"_s, u"5."_s, u"+5"_s, u"¥28"_s, u"28元"_s, u"２８"_s, QString(), u"  "_s,
                                 u"1.2.3"_s, u"1 000"_s, u"--5"_s, u"1e3"_s, u"0x10"_s}) {
            // addRow formats the text into the row name, so each invalid text gets its own row.
            QTest::addRow("invalid %s", qPrintable(t)) << t << u"CNY"_s << invalid(t);
        }
        // The message quotes the text as given, blanks included, not the trimmed form.
        QTest::newRow("message keeps untrimmed text") << u" 2x "_s << u"CNY"_s << invalid(u" 2x "_s);
        QTest::newRow("CNY precision") << u"28.505"_s << u"CNY"_s << u"28.505 exceeds CNY precision (2)"_s;
        // Surplus fraction digits are refused even when they are zero: "0.100" has three digits
        // against CNY's two, so it fails instead of reading as 10.
        QTest::newRow("0.100") << u"0.100"_s << u"CNY"_s << u"0.100 exceeds CNY precision (2)"_s;
        QTest::newRow("JPY precision") << u"1.5"_s << u"JPY"_s << u"1.5 exceeds JPY precision (0)"_s;
        QTest::newRow("KWD precision") << u"1.2345"_s << u"KWD"_s << u"1.2345 exceeds KWD precision (3)"_s;
        const auto tooLarge = [](const QString& t) { return kMoneyOutOfRange + t; };
        // 100000000000.01 CNY is 10^13 + 1 minor units, one past the limit, so the message is
        // kMoneyOutOfRange and not the invalid-text one.
        QTest::newRow("one above the largest CNY")
            << u"100000000000.01"_s << u"CNY"_s << tooLarge(u"100000000000.01"_s);
        QTest::newRow("one below the smallest JPY")
            << u"-10000000000001"_s << u"JPY"_s << tooLarge(u"-10000000000001"_s);
        // 92233720368547758.08 CNY is qint64 max plus one in minor units. This row and the ones
        // after it, up to 300 digits, must be reported as out of range instead of wrapping.
        QTest::newRow("one above max CNY")
            << u"92233720368547758.08"_s << u"CNY"_s << tooLarge(u"92233720368547758.08"_s);
        QTest::newRow("one below min CNY")
            << u"-92233720368547758.09"_s << u"CNY"_s << tooLarge(u"-92233720368547758.09"_s);
        QTest::newRow("one above max JPY")
            << u"9223372036854775808"_s << u"JPY"_s << tooLarge(u"9223372036854775808"_s);
        QTest::newRow("twenty digits") << u"12345678901234567890"_s << u"CNY"_s << tooLarge(u"12345678901234567890"_s);
        QTest::newRow("hundreds of digits") << QString(300, u'9') << u"KWD"_s << tooLarge(QString(300, u'9'));
    }
    // Only FormatError is caught and its message compared; any other exception is not handled
    // here.
    void parseRefused() {
        QFETCH(QString, text);
        QFETCH(QString, currency);
        QFETCH(QString, message);
        try {
            Money::parse(text, currency);
            QFAIL("no error");
        } catch (const FormatError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void parseChecksCurrencyBeforeText() {
        // Even text that is not money fails on the currency first.
        for (const QString& text : {u"28"_s, u"abc"_s}) {
            try {
                // "XXX" is not in the table, so both texts fail with ArgumentError naming the
                // code, never with FormatError about the text.
                Money::parse(text, u"XXX"_s);
                QFAIL("no error");
            } catch (const ArgumentError& e) {
                QCOMPARE(e.message(), kUnknownCurrency);
                QCOMPARE(e.value(), u"XXX"_s);
            }
        }
    }

    // Text carries exactly the currency's digit count, zero-padded, with a minus sign only when
    // negative and no grouping: 5 minor units of KWD is "0.005".
    void format_data() {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        QTest::newRow("28.50") << qint64(2850) << u"CNY"_s << u"28.50"_s;
        QTest::newRow("-0.05") << qint64(-5) << u"CNY"_s << u"-0.05"_s;
        QTest::newRow("zero") << qint64(0) << u"CNY"_s << u"0.00"_s;
        QTest::newRow("-1.00") << qint64(-100) << u"CNY"_s << u"-1.00"_s;
        QTest::newRow("no grouping") << qint64(123456789) << u"CNY"_s << u"1234567.89"_s;
        QTest::newRow("JPY") << qint64(1234) << u"JPY"_s << u"1234"_s;
        QTest::newRow("JPY negative") << qint64(-7) << u"JPY"_s << u"-7"_s;
        QTest::newRow("KWD") << qint64(1234) << u"KWD"_s << u"1.234"_s;
        QTest::newRow("KWD small") << qint64(5) << u"KWD"_s << u"0.005"_s;
        QTest::newRow("max CNY") << kMax << u"CNY"_s << u"92233720368547758.07"_s;
        // kMin has no positive counterpart in qint64, yet all its digits are written.
        QTest::newRow("min CNY") << kMin << u"CNY"_s << u"-92233720368547758.08"_s;
        QTest::newRow("min JPY") << kMin << u"JPY"_s << u"-9223372036854775808"_s;
        QTest::newRow("min KWD") << kMin << u"KWD"_s << u"-9223372036854775.808"_s;
        QTest::newRow("max KWD") << kMax << u"KWD"_s << u"9223372036854775.807"_s;
    }
    void format() {
        QFETCH(qint64, amount);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        const Money m(amount, currency);
        QCOMPARE(m.toDecimalString(), text);
        // toString is the decimal text, one blank, then the code.
        QCOMPARE(m.toString(), text + u' ' + currency);
        // What is written reads back to the same value, up to the largest amount the ledger reads.
        if (amount >= -kMaxAmountMinor && amount <= kMaxAmountMinor) {
            QCOMPARE(Money::parse(text, currency), m);
        } else {
            // kMax and kMin lie far beyond kMaxAmountMinor, so their written text is refused when
            // read back.
            QVERIFY_THROWS_EXCEPTION(FormatError, Money::parse(text, currency));
        }
    }

    void formatUnknownCurrencyFails() {
        // Writing needs the currency's digit count, so the unknown code surfaces there as
        // ArgumentError.
        const Money m(100, u"usd"_s); // the constructor does not check the code
        QCOMPARE(m.currency(), u"usd"_s);
        QVERIFY_THROWS_EXCEPTION(ArgumentError, m.toDecimalString());
        QVERIFY_THROWS_EXCEPTION(ArgumentError, m.toString());
    }

    void difference() {
        const Money d = Money(500, u"CNY"_s) - Money(2850, u"CNY"_s);
        QCOMPARE(d, Money(-2350, u"CNY"_s));
        // kMin - (-1) equals kMin + 1, which fits in qint64, so it is allowed.
        QCOMPARE((Money(kMin, u"JPY"_s) - Money(-1, u"JPY"_s)).amountMinor(), kMin + 1);
    }

    // Each true difference lies outside qint64: kMin - 1, kMax + 1, and 0 - kMin, which is 2^63.
    // Subtraction must throw instead of wrapping.
    void differenceOverflowRefused_data() {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("right");
        QTest::newRow("min - 1") << kMin << qint64(1);
        QTest::newRow("max - -1") << kMax << qint64(-1);
        QTest::newRow("0 - min") << qint64(0) << kMin;
    }
    void differenceOverflowRefused() {
        QFETCH(qint64, left);
        QFETCH(qint64, right);
        try {
            (void)(Money(left, u"CNY"_s) - Money(right, u"CNY"_s));
            QFAIL("no error");
        } catch (const ArgumentError& e) {
            // Only the prefix is fixed; the rest of the message is not checked.
            QVERIFY(e.message().startsWith(kMoneyDifferenceOutOfRange));
        }
    }

    // The message names the left operand's code first, as the swapped order in the two checks
    // shows.
    void currencyMismatch() {
        const Money cny(500, u"CNY"_s);
        const Money usd(500, u"USD"_s);
        try {
            (void)(cny - usd);
            QFAIL("no error");
        } catch (const ArgumentError& e) {
            QCOMPARE(e.message(), u"currency mismatch: CNY vs USD"_s);
        }
        try {
            (void)usd.compareTo(cny);
            QFAIL("no error");
        } catch (const ArgumentError& e) {
            QCOMPARE(e.message(), u"currency mismatch: USD vs CNY"_s);
        }
    }

    // Comparing kMin with kMax must give -1 and 1, which a comparison made by subtracting the
    // amounts would get wrong.
    void compare() {
        const Money a(kMin, u"CNY"_s);
        const Money b(kMax, u"CNY"_s);
        QCOMPARE(a.compareTo(b), -1);
        QCOMPARE(b.compareTo(a), 1);
        QCOMPARE(b.compareTo(Money(kMax, u"CNY"_s)), 0);
    }

    void equalityAndHash() {
        QVERIFY(Money(100, u"CNY"_s) == Money(100, u"CNY"_s));
        QVERIFY(Money(100, u"CNY"_s) != Money(100, u"USD"_s));
        QVERIFY(Money(100, u"CNY"_s) != Money(101, u"CNY"_s));
        QCOMPARE(qHash(Money(100, u"CNY"_s)), qHash(Money(100, u"CNY"_s)));
        // Equal values hash alike, so the two CNY entries fold into one and the JPY one stays
        // apart, leaving 2.
        QSet<Money> set{Money(100, u"CNY"_s), Money(100, u"CNY"_s), Money(100, u"JPY"_s)};
        QCOMPARE(set.size(), 2);
    }
};

// QTEST_GUILESS_MAIN supplies main without a GUI application; the .moc include builds the
// meta-object code for a Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
