/*
 * Data-driven Qt tests of extractAmounts and parseChineseInt. Each extract_data row pairs a text
 * with the hits expected from it, and extract compares them as strings made by forms, so a failure
 * prints a readable line. hitFields checks one hit field by field. longTextStaysLinear checks the
 * count and position of the last hit in a long text. parseChineseInt has its own rows, where -1
 * stands for no value.
 */
#include "interpreter/rule/amount_extractor.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Turns each hit into its toString form. The form reads: amount in minor units, currency, the
// @start-end span in the text with the end exclusive, then the kind. Comparing lists keeps the
// order of the hits.
QStringList forms(const QList<AmountHit>& hits) {
    QStringList out;
    for (const AmountHit& h : hits) {
        out << h.toString();
    }
    return out;
}

} // namespace

class TestAmountExtractor : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a text and its hits in text order. Example: 「午饭花了28」 expects 2800 CNY at 4-6.
    // That is 28 yuan times 100 minor units, with the digits at positions 4 and 5. The kind is
    // verb because 花了 comes just before the number.
    void extract_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("hits");

        QTest::newRow("verb") << u"午饭花了28"_s << QStringList{u"AmountHit(2800 CNY @4-6 verb)"_s};
        // The same digits with no verb or currency word before or after them are a bare hit.
        QTest::newRow("no verb is bare") << u"打车36，微信付的"_s << QStringList{u"AmountHit(3600 CNY @2-4 bare)"_s};
        QTest::newRow("yuan sign") << u"¥12.5"_s << QStringList{u"AmountHit(1250 CNY @0-5 explicit)"_s};
        QTest::newRow("full-width yuan sign") << u"￥12.5"_s << QStringList{u"AmountHit(1250 CNY @0-5 explicit)"_s};
        QTest::newRow("yuan word") << u"12.5元"_s << QStringList{u"AmountHit(1250 CNY @0-5 explicit)"_s};
        QTest::newRow("dollar") << u"$5"_s << QStringList{u"AmountHit(500 USD @0-2 explicit)"_s};
        // No minor unit, so 100日元 stays 100. The span 0-5 covers the digits and the currency word.
        QTest::newRow("yen has no minor unit") << u"100日元"_s << QStringList{u"AmountHit(100 JPY @0-5 explicit)"_s};
        // The comma is read as a separator, not a decimal point: 1,200 is 1200 yuan, or 120000
        // minor units, and the span 0-6 includes the comma and 块.
        QTest::newRow("thousands separator") << u"1,200块"_s << QStringList{u"AmountHit(120000 CNY @0-6 explicit)"_s};
        QTest::newRow("sign then blank") << u"¥ 30"_s << QStringList{u"AmountHit(3000 CNY @0-4 explicit)"_s};
        QTest::newRow("blank before word") << u"花了28 元"_s << QStringList{u"AmountHit(2800 CNY @2-6 explicit)"_s};
        QTest::newRow("kuaiqian") << u"花了20块钱"_s << QStringList{u"AmountHit(2000 CNY @2-6 explicit)"_s};
        QTest::newRow("dao") << u"5刀"_s << QStringList{u"AmountHit(500 USD @0-2 explicit)"_s};
        QTest::newRow("RMB prefix") << u"RMB100"_s << QStringList{u"AmountHit(10000 CNY @0-6 explicit)"_s};
        QTest::newRow("usd suffix") << u"100usd"_s << QStringList{u"AmountHit(10000 USD @0-6 explicit)"_s};
        QTest::newRow("euro word") << u"50欧元"_s << QStringList{u"AmountHit(5000 EUR @0-4 explicit)"_s};
        QTest::newRow("euro sign") << u"€7"_s << QStringList{u"AmountHit(700 EUR @0-2 explicit)"_s};
        QTest::newRow("pound") << u"£3"_s << QStringList{u"AmountHit(300 GBP @0-2 explicit)"_s};
        QTest::newRow("hkd") << u"20港币"_s << QStringList{u"AmountHit(2000 HKD @0-4 explicit)"_s};

        // The suffix scales the number but the kind stays bare: 1.5k is 1500 yuan, or 150000, and
        // 2w is 20000 yuan, or 2000000.
        QTest::newRow("k") << u"1.5k"_s << QStringList{u"AmountHit(150000 CNY @0-4 bare)"_s};
        QTest::newRow("w") << u"2w"_s << QStringList{u"AmountHit(2000000 CNY @0-2 bare)"_s};
        QTest::newRow("w with decimals") << u"工资1.2w"_s << QStringList{u"AmountHit(1200000 CNY @2-6 bare)"_s};
        QTest::newRow("arabic qian") << u"3千"_s << QStringList{u"AmountHit(300000 CNY @0-2 bare)"_s};
        QTest::newRow("arabic wan") << u"花了2万"_s << QStringList{u"AmountHit(2000000 CNY @2-4 verb)"_s};
        QTest::newRow("liangwan after verb") << u"花了两万"_s << QStringList{u"AmountHit(2000000 CNY @2-4 verb)"_s};
        QTest::newRow("sanqian kuai") << u"三千块"_s << QStringList{u"AmountHit(300000 CNY @0-3 explicit)"_s};
        // Bare Chinese numerals are words, however large.
        QTest::newRow("bare liangwan") << u"两万"_s << QStringList{};
        QTest::newRow("bare sanqian") << u"三千"_s << QStringList{};

        QTest::newRow("san kuai wu") << u"三块五"_s << QStringList{u"AmountHit(350 CNY @0-3 explicit)"_s};
        // 五百 after 块 is not read as the jiao digit: only 三块 is taken, 300 at 0-2.
        QTest::newRow("san kuai wu bai") << u"三块五百"_s << QStringList{u"AmountHit(300 CNY @0-2 explicit)"_s};
        QTest::newRow("kuai mao fen") << u"1块2毛5分"_s << QStringList{u"AmountHit(125 CNY @0-6 explicit)"_s};
        QTest::newRow("kuai wu mao") << u"三块五毛"_s << QStringList{u"AmountHit(350 CNY @0-4 explicit)"_s};
        QTest::newRow("kuai jiao") << u"2块3角"_s << QStringList{u"AmountHit(230 CNY @0-4 explicit)"_s};
        // Without 分 the trailing 5 is inside the span 0-5, yet the value stays 1.20 yuan.
        QTest::newRow("digit after mao without fen")
            << u"1块2毛5"_s << QStringList{u"AmountHit(120 CNY @0-5 explicit)"_s};
        QTest::newRow("wu mao") << u"花了五毛"_s << QStringList{u"AmountHit(50 CNY @2-4 explicit)"_s};
        QTest::newRow("5 mao") << u"5毛钱"_s << QStringList{u"AmountHit(50 CNY @0-2 explicit)"_s};
        QTest::newRow("wu mao wu fen") << u"五毛五分"_s << QStringList{u"AmountHit(55 CNY @0-4 explicit)"_s};
        QTest::newRow("san jiao") << u"3角"_s << QStringList{u"AmountHit(30 CNY @0-2 explicit)"_s};

        QTest::newRow("chinese decimal") << u"花了十二点五"_s << QStringList{u"AmountHit(1250 CNY @2-6 verb)"_s};
        QTest::newRow("chinese hundreds") << u"花了三百五"_s << QStringList{u"AmountHit(35000 CNY @2-5 verb)"_s};
        QTest::newRow("chinese with zero")
            << u"付了三百零五元"_s << QStringList{u"AmountHit(30500 CNY @2-7 explicit)"_s};
        QTest::newRow("liangwansan") << u"收到两万三"_s << QStringList{u"AmountHit(2300000 CNY @2-5 verb)"_s};
        QTest::newRow("sanshi") << u"花了三十"_s << QStringList{u"AmountHit(3000 CNY @2-4 verb)"_s};
        // 多 and 左右 after the numeral keep the value of 三十 and its span 2-4, as a comma does.
        QTest::newRow("sanshi duo") << u"花了三十多"_s << QStringList{u"AmountHit(3000 CNY @2-4 verb)"_s};
        QTest::newRow("sanshi zuoyou") << u"花了三十左右"_s << QStringList{u"AmountHit(3000 CNY @2-4 verb)"_s};
        QTest::newRow("sanshi comma") << u"花了三十，打车"_s << QStringList{u"AmountHit(3000 CNY @2-4 verb)"_s};
        // A measure word or another word straight after a Chinese numeral leaves no hit, while
        // arabic digits before 元 or 块 still count.
        QTest::newRow("sanshi ge") << u"花了三十个"_s << QStringList{};
        QTest::newRow("verb chinese then word") << u"花了三十买菜"_s << QStringList{};
        QTest::newRow("san ge ren") << u"三个人吃饭"_s << QStringList{};
        QTest::newRow("yiqi") << u"一起"_s << QStringList{};

        // Counts, clock times, dates, cups, discounts, percents and floors name no money.
        QTest::newRow("count") << u"3个人"_s << QStringList{};
        QTest::newRow("hour") << u"5点"_s << QStringList{};
        QTest::newRow("clock") << u"12:30"_s << QStringList{};
        QTest::newRow("full-width clock") << u"12：30"_s << QStringList{};
        QTest::newRow("date") << u"3月5日"_s << QStringList{};
        QTest::newRow("date with blanks") << u"3 月 5"_s << QStringList{};
        QTest::newRow("cups") << u"买了2杯"_s << QStringList{};
        QTest::newRow("discount") << u"打8折"_s << QStringList{};
        QTest::newRow("percent") << u"20%"_s << QStringList{};
        QTest::newRow("floor") << u"住3楼"_s << QStringList{};
        // Only the 20 after the date is an amount, and it is found by its verb.
        QTest::newRow("date then amount") << u"3月5日花了20"_s << QStringList{u"AmountHit(2000 CNY @6-8 verb)"_s};

        // Zero, more decimals than the currency has, decimals on yen and a value that rounds to
        // zero are no amounts. Trailing zero decimals are allowed.
        QTest::newRow("zero") << u"0元"_s << QStringList{};
        QTest::newRow("too many decimals") << u"1.234元"_s << QStringList{};
        QTest::newRow("yen with decimals") << u"100.5日元"_s << QStringList{};
        QTest::newRow("trailing zero decimals") << u"1.50元"_s << QStringList{u"AmountHit(150 CNY @0-5 explicit)"_s};
        QTest::newRow("rounds to nothing") << u"0.0000000001元"_s << QStringList{};
        // The span covers only the digits: 15 sits at 7-8 after "iPhone" and a space, so the end
        // is 9.
        QTest::newRow("bare arabic") << u"iPhone 15"_s << QStringList{u"AmountHit(1500 CNY @7-9 bare)"_s};

        // Amounts beyond the minor-unit integer are no amounts.
        QTest::newRow("too large") << u"花了99999999999999999999"_s << QStringList{};
        QTest::newRow("too large after scaling") << u"99999999999999999元"_s << QStringList{};
        QTest::newRow("too large with w") << u"9999999999999999w"_s << QStringList{};
        // The largest amount the ledger reads: 10^13 minor units.
        QTest::newRow("largest minor amount")
            << u"100000000000元"_s << QStringList{u"AmountHit(10000000000000 CNY @0-13 explicit)"_s};
        // One minor unit above 10^13 is rejected, as is a value that passes the limit only after
        // scaling by w.
        QTest::newRow("one above largest") << u"100000000000.01元"_s << QStringList{};
        QTest::newRow("above largest after scaling") << u"1000000000w"_s << QStringList{};
        QTest::newRow("beyond 64 bits") << u"92233720368547758.08元"_s << QStringList{};

        QTest::newRow("two amounts") << u"早上豆浆5块，地铁4块"_s
                                     << QStringList{u"AmountHit(500 CNY @4-6 explicit)"_s,
                                                    u"AmountHit(400 CNY @9-11 explicit)"_s};
        // 一共 gives no kind of its own, so 300 is bare, while 100 after 我付了 is verb.
        QTest::newRow("bill and share") << u"聚餐一共300我付了100"_s
                                        << QStringList{u"AmountHit(30000 CNY @4-7 bare)"_s,
                                                       u"AmountHit(10000 CNY @10-13 verb)"_s};
        // A match takes the blanks after its number.
        QTest::newRow("blanks between") << u"打车 36 地铁 4"_s
                                        << QStringList{u"AmountHit(3600 CNY @3-6 bare)"_s,
                                                       u"AmountHit(400 CNY @9-10 bare)"_s};
        // An ideographic space counts as a blank between verb and number, so 28 at 3-5 is still a
        // verb hit.
        QTest::newRow("ideographic space after verb")
            << u"花了\u300028"_s << QStringList{u"AmountHit(2800 CNY @3-5 verb)"_s};
        // The emoji takes two UTF-16 units, so 28 starts at 4, not at 3.
        QTest::newRow("positions in UTF-16 units") << u"😀花了28"_s << QStringList{u"AmountHit(2800 CNY @4-6 verb)"_s};
        QTest::newRow("verb far back with blanks")
            << u"支付了   100"_s << QStringList{u"AmountHit(10000 CNY @6-9 verb)"_s};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void extract() {
        QFETCH(QString, text);
        QFETCH(QStringList, hits);
        QCOMPARE(forms(extractAmounts(text)), hits);
    }

    // Compares the struct itself with AmountHit's equality, not its string form. The span 0-3
    // covers all of 三块五.
    void hitFields() {
        const QList<AmountHit> hits = extractAmounts(u"三块五"_s);
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0], (AmountHit{350, u"CNY"_s, 0, 3, kAmountKindExplicit}));
    }

    void longTextStaysLinear() {
        // Many amounts in one long text: each test looks at a bounded neighbourhood of its match.
        QString text;
        // Each copy of 「花了28，」 is 5 units long. The last copy starts at 4999 × 5 = 24995, which
        // puts its 28 at 24997-24999.
        for (int i = 0; i < 5000; ++i) {
            text += u"花了28，"_s;
        }
        const QList<AmountHit> hits = extractAmounts(text);
        QCOMPARE(hits.size(), 5000);
        QCOMPARE(hits.last().toString(), u"AmountHit(2800 CNY @24997-24999 verb)"_s);
    }

    // QTest columns need a plain value, so -1 marks the case where parseChineseInt returns
    // nullopt.
    void parseChineseInt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value"); // -1 for none

        QTest::newRow("三百五") << u"三百五"_s << qint64(350);
        QTest::newRow("三百零五") << u"三百零五"_s << qint64(305);
        QTest::newRow("一千二") << u"一千二"_s << qint64(1200);
        QTest::newRow("两万三") << u"两万三"_s << qint64(23000);
        QTest::newRow("一万五千") << u"一万五千"_s << qint64(15000);
        QTest::newRow("十五") << u"十五"_s << qint64(15);
        QTest::newRow("二十") << u"二十"_s << qint64(20);
        QTest::newRow("一百一") << u"一百一"_s << qint64(110);
        QTest::newRow("三十万") << u"三十万"_s << qint64(300000);
        QTest::newRow("百") << u"百"_s << qint64(100);
        // A lone 百 counts as one hundred, but a lone 万 is expected to give 0.
        QTest::newRow("万") << u"万"_s << qint64(0);
        QTest::newRow("〇") << u"〇"_s << qint64(0);
        QTest::newRow("一千零一") << u"一千零一"_s << qint64(1001);
        QTest::newRow("九千九百九十九万") << u"九千九百九十九万"_s << qint64(99990000);
        // Empty text, arabic digits, a stray letter and a decimal with 点 all give no value.
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("arabic") << u"3"_s << qint64(-1);
        QTest::newRow("mixed") << u"三百a"_s << qint64(-1);
        QTest::newRow("point") << u"十二点五"_s << qint64(-1);
    }
    void parseChineseInt() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        // The qualification is needed because inside the class the name parseChineseInt means this
        // slot, which would hide the free function.
        const std::optional<qint64> got = tavrin::parseChineseInt(text);
        QCOMPARE(got.value_or(-1), value);
    }
};

// Runs the tests with a QCoreApplication, not a GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAmountExtractor)
#include "tst_amount_extractor.moc"
