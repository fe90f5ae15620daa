// Everyday sentences the rules once read wrong, class by class. Records are written as in the corpus
// (rule_corpus.h): `type amount category account date [@merchant]`, " ; " between records, or an intent alone.

#include "common/json.h"
#include "interpreter/rule/amount_extractor.h"
#include "rule_corpus.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Each row: the sentence and what it should give.
void addReadings(std::initializer_list<std::pair<QString, QString>> rows) {
    // Column names must match the QFETCH calls in checkReading, so every table built here can be
    // run by it unchanged.
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("expected");
    for (const auto& [sentence, expected] : rows) {
        // The sentence doubles as the row tag, so a failing row is reported by the sentence
        // itself.
        QTest::newRow(qPrintable(sentence)) << sentence << expected;
    }
}

// The rules read the sentence as the row says, in every field.
void checkReading(const InterpretContext& context = test::corpusContext()) {
    // Expected records name categories and accounts the way the corpus does, so the context must
    // define the same ids; transferWithOneAccountKnown passes the default context instead, which
    // has no credit-card account.
    QFETCH(QString, sentence);
    QFETCH(QString, expected);
    QString error;
    // The pair becomes one corpus line, sentence, then " => ", then the records, so it goes
    // through the same parser as a corpus file and a row and a corpus entry cannot disagree about
    // syntax.
    const std::optional<test::CorpusLine> line = test::parseCorpusLine(sentence + u" => "_s + expected, 1, &error);
    // A badly written expected string fails here with the parser's message, before any
    // interpretation runs.
    QVERIFY2(line, qPrintable(error));
    // Measured as a corpus of a single line, so the same accuracy code that scores the corpus also
    // decides this row.
    const test::Accuracy a = test::measure({*line}, context);
    // Every differing field is listed, one per line, so a single failure shows all of them rather
    // than only the first.
    QVERIFY2(a.misses.isEmpty(), qPrintable(a.misses.join(u'\n')));
}

// The recent records an edit can point at, newest first.
InterpretContext editContext() {
    // The corpus context supplies accounts and categories; only the recent records are replaced.
    InterpretContext c = test::corpusContext();
    // Order is newest first: sentences that name no amount (那笔, 刚才的, 最后一笔) resolve to the first
    // entry. Amounts are minor units, so 3600 is 36 and 2000 is 20, which is why 刚刚36 points at
    // the taxi and 不是20块 at the lunch.
    c.recent = {
        {u"taxi-today"_s, 3600, u"CNY"_s, u"2025-03-12"_s, u"transport"_s, u"打车"_s},
        {u"lunch-today"_s, 2000, u"CNY"_s, u"2025-03-12"_s, u"food"_s, u"午饭"_s},
        {u"dinner-yesterday"_s, 4500, u"CNY"_s, u"2025-03-11"_s, u"food"_s, u"晚饭"_s},
    };
    // Returned by value, so each edits row gets a fresh context.
    return c;
}

// Every key of the expected map has the expected value in the actual one; "filter" and "compare_to" are absent from
// the actual map when the expected one leaves them out.
void compareSubset(const Json& actual, const Json& expected) {
    // Only the expected keys are walked, so extra keys in the actual query map pass; a row names
    // just the entries it cares about.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // The key is shown on failure, so a missing entry is named.
        QVERIFY2(actual.contains(it.key()), it.key().c_str());
        // Values are compared as dumped JSON text, so a nested object such as time_range or filter
        // must match whole, not as a subset of its own.
        QCOMPARE(dumpJson(actual[it.key()]), dumpJson(it.value()));
    }
    // These two keys break the subset rule: a row that leaves them out demands their absence, so a
    // stray filter or comparison period fails even in rows that never mention it.
    for (const char* optional : {"filter", "compare_to"}) {
        if (!expected.contains(optional)) {
            // The whole actual map is shown, since the row itself says nothing about the unwanted
            // key.
            QVERIFY2(!actual.contains(optional), qPrintable(dumpJson(actual)));
        }
    }
}

} // namespace

// Slots come in pairs: each _data slot fills the shared sentence/expected table through
// addReadings, and its twin calls checkReading to run every row. The exceptions are questions and
// edits, which define their own columns and checks, and periodWordKeepsItsHour and
// sharedBillKeepsItsCategory, which test one sentence each.
class TestRuleEveryday : public QObject {
    Q_OBJECT
private slots:
    // Amounts.
    void thousandsSeparators_data() {
        // A comma followed by exactly three digits joins them: 30,000 gives 30000 and 5,499 gives
        // 5499. In 房租 2,800，水电 150 the full-width comma still separates two records.
        addReadings({
            {u"年终奖到账 30,000"_s, u"income 30000 bonus wechat 03-12"_s},
            {u"笔记本电脑 5,499"_s, u"expense 5499 shopping wechat 03-12"_s},
            {u"房租 2,800，水电 150"_s, u"expense 2800 housing wechat 03-12 ; expense 150 housing wechat 03-12"_s},
            // A comma before other than three digits still separates items.
            {u"打车20,地铁4"_s, u"expense 20 transport wechat 03-12 ; expense 4 transport wechat 03-12"_s},
        });
    }
    void thousandsSeparators() { checkReading(); }

    // A Chinese numeral that closes a clause is an amount: 四十五 gives 45, and 水果 十二，打车 二十 gives 12
    // and 20, each with its own category.
    void closingChineseNumerals_data() {
        addReadings({
            {u"晚饭 四十五"_s, u"expense 45 food wechat 03-12"_s},
            {u"加油 三百"_s, u"expense 300 transport wechat 03-12"_s},
            {u"水果 十二，打车 二十"_s, u"expense 12 daily wechat 03-12 ; expense 20 transport wechat 03-12"_s},
            // Alone, as an ordinal, or after a currency word a numeral stays a word.
            {u"两万"_s, u"chat"_s},
            {u"他排第十五"_s, u"chat"_s},
            {u"周末五一"_s, u"chat"_s},
        });
    }
    // Runs the closing-numeral rows, including the three that must stay chat.
    void closingChineseNumerals() { checkReading(); }

    // 支 starts the payment word 支付宝 right after an amount, so 20支付宝 must not swallow it as a count
    // of things.
    void amountsBeforeAlipay_data() {
        addReadings({
            {u"晚饭 45 支付宝"_s, u"expense 45 food alipay 03-12"_s},
            {u"打车20支付宝付的"_s, u"expense 20 transport alipay 03-12"_s},
            // 支 after a number is still a count of things.
            {u"买了3支笔 12元"_s, u"expense 12 other_expense wechat 03-12"_s},
        });
    }
    // Runs the rows where 支 follows an amount.
    void amountsBeforeAlipay() { checkReading(); }

    // One ASCII digit after 块 is tenths: 6块5 gives 6.5 and 1块5 gives 1.5, while 3块 豆浆15 gives 3
    // and 15.
    void kuaiWithAsciiTenths_data() {
        addReadings({
            {u"煎饼6块5"_s, u"expense 6.5 food wechat 03-12"_s},
            {u"公交1块5，地铁3块"_s, u"expense 1.5 transport wechat 03-12 ; expense 3 transport wechat 03-12"_s},
            // Two digits after 块 are no tenth: the second number is an amount of its own.
            {u"包子3块 豆浆15"_s, u"expense 3 food wechat 03-12 ; expense 15 food wechat 03-12"_s},
        });
    }
    // Runs the 块-with-tenths rows.
    void kuaiWithAsciiTenths() { checkReading(); }

    // Digits inside a merchant name or a line number (10号线, 1号线) are not amounts; the last row
    // also shows that 昨天 moves the record to the previous day.
    void digitsInNames_data() {
        addReadings({
            {u"7-11买咖啡 15"_s, u"expense 15 daily wechat 03-12 @7-11"_s},
            {u"12306 退改手续费 20"_s, u"expense 20 transport wechat 03-12 @12306"_s},
            {u"坐地铁10号线 5块"_s, u"expense 5 transport wechat 03-12"_s},
            // The same digits inside a longer number are an amount.
            {u"房租7110"_s, u"expense 7110 housing wechat 03-12"_s},
            {u"昨天坐1号线 4块"_s, u"expense 4 transport wechat 03-11"_s},
        });
    }
    // Runs the rows with digits inside names.
    void digitsInNames() { checkReading(); }

    // English account words pick the account, and a k or w suffix multiplies: 1k gives 1000 and
    // 1.5w gives 15000.
    void englishPaymentWords_data() {
        addReadings({
            {u"taxi 25 wx"_s, u"expense 25 transport wechat 03-12"_s},
            {u"lunch 40 alipay"_s, u"expense 40 food alipay 03-12"_s},
            // A multiplier standing alone still multiplies.
            {u"耳机 1k"_s, u"expense 1000 shopping wechat 03-12"_s},
            {u"工资 1.5w 到账"_s, u"income 15000 salary wechat 03-12"_s},
        });
    }
    // Runs the English payment-word rows.
    void englishPaymentWords() { checkReading(); }

    // Types and kinds.
    void incomeWords_data() {
        // Each income word picks its own income category (bonus, other_income, parttime), while 收了
        // with another person as subject stays expense.
        addReadings({
            {u"发了年终奖 8000"_s, u"income 8000 bonus wechat 03-12"_s},
            {u"报销了差旅费 600"_s, u"income 600 other_income wechat 03-12"_s},
            {u"拿到提成 1500"_s, u"income 1500 bonus wechat 03-12"_s},
            {u"收到退税 300"_s, u"income 300 other_income wechat 03-12"_s},
            {u"接了个私活赚了 2500"_s, u"income 2500 parttime wechat 03-12"_s},
            // Someone else receiving is still spending.
            {u"房东收了押金 2000"_s, u"expense 2000 housing wechat 03-12"_s},
        });
    }
    // Runs the income-word rows.
    void incomeWords() { checkReading(); }

    void transferWords_data() {
        // In transfer records the category is "-" and the account field is source>target; "?"
        // marks a side the rules leave unknown, as in 花呗还了 700, whose target is wechat>?.
        addReadings({
            {u"用银行卡还信用卡 2000"_s, u"transfer 2000 - bank>credit 03-12"_s},
            {u"往支付宝充值 300"_s, u"transfer 300 - wechat>alipay 03-12"_s},
            {u"存了1000到银行卡"_s, u"transfer 1000 - wechat>bank 03-12"_s},
            {u"转500到余额宝"_s, u"transfer 500 - wechat>alipay 03-12"_s},
            {u"花呗还了 700"_s, u"transfer 700 - wechat>? 03-12"_s},
            {u"还了信用卡 1800"_s, u"transfer 1800 - wechat>credit 03-12"_s},
            // A phone or a game topped up is spending.
            {u"话费充值 50"_s, u"expense 50 telecom wechat 03-12"_s},
        });
    }
    // Runs the transfer-word rows.
    void transferWords() { checkReading(); }

    void transferDirections_data() {
        // An account named after 从 or 用 is the source; otherwise the default account pays, as in
        // ATM取钱. In 还信用卡，从银行卡扣了900 the source and target come from different clauses.
        addReadings({
            {u"从银行卡取钱 200"_s, u"transfer 200 - bank>cash 03-12"_s},
            {u"ATM取钱 1000"_s, u"transfer 1000 - wechat>cash 03-12"_s},
            {u"取了300现金"_s, u"transfer 300 - wechat>cash 03-12"_s},
            {u"用支付宝还花呗 400"_s, u"transfer 400 - alipay>? 03-12"_s},
            {u"还信用卡，从银行卡扣了900"_s, u"transfer 900 - bank>credit 03-12"_s},
            {u"信用卡还款 800，用银行卡"_s, u"transfer 800 - bank>credit 03-12"_s},
            // Money into the default account does not come out of it as well.
            {u"转到微信 100"_s, u"transfer 100 - ?>wechat 03-12"_s},
        });
    }
    // Runs the transfer-direction rows.
    void transferDirections() { checkReading(); }

    // Without a credit-card account only the paying account is known.
    void transferWithOneAccountKnown_data() {
        // The last row shows that with no account named at all the default account is still the
        // source.
        addReadings({
            {u"用支付宝还信用卡 600"_s, u"transfer 600 - alipay>? 03-12"_s},
            {u"还信用卡，用支付宝付了500"_s, u"transfer 500 - alipay>? 03-12"_s},
            {u"ATM取现 500"_s, u"transfer 500 - wechat>cash 03-12"_s},
            {u"还信用卡500"_s, u"transfer 500 - wechat>? 03-12"_s},
        });
    }
    // The default context is passed, so the credit-card word finds no account and the target stays
    // "?".
    void transferWithOneAccountKnown() { checkReading(test::defaultContext()); }

    // The amount after 不对, 说错了, 口误 or 哦不 replaces the one before it in the same item; in the last
    // row only the taxi's 20 becomes 24, and the lunch's 30 stands.
    void selfCorrections_data() {
        addReadings({
            {u"打车22，不对，是25"_s, u"expense 25 transport wechat 03-12"_s},
            {u"晚饭 60 说错了 66"_s, u"expense 66 food wechat 03-12"_s},
            {u"奶茶15，口误，18"_s, u"expense 18 food wechat 03-12"_s},
            {u"午饭30，打车20，哦不，是24"_s, u"expense 30 food wechat 03-12 ; expense 24 transport wechat 03-12"_s},
        });
    }
    // Runs the self-correction rows.
    void selfCorrections() { checkReading(); }

    // 打算, 准备, 要 and 预算 mark a plan, so even with an amount no record is made; the last two rows
    // show where the plan words stop applying.
    void plansAreChat_data() {
        addReadings({
            {u"打算周末买个键盘，300左右"_s, u"chat"_s},
            {u"准备给猫买猫粮 100"_s, u"chat"_s},
            {u"下个月要交学费 5000"_s, u"chat"_s},
            {u"这个月预算3000"_s, u"chat"_s},
            // Preparing something is no plan to buy it.
            {u"超市买东西准备周末聚会 200"_s, u"expense 200 daily wechat 03-12"_s},
            // Once bought, it is a record.
            {u"计划外买了个耳机 99"_s, u"expense 99 shopping wechat 03-12"_s},
        });
    }
    // Runs the plan rows.
    void plansAreChat() { checkReading(); }

    // The share is the total divided by the head count: 400 by four gives 100, 90 by three gives
    // 30, and 一半 of 500 gives 250; AA without a count halves, so 180 gives 90. 100 by three leaves
    // a remainder, so it is kept whole.
    void groupShares_data() {
        addReadings({
            {u"火锅 400 四个人AA"_s, u"expense 100 food wechat 03-12"_s},
            {u"打车 90 三人平摊"_s, u"expense 30 transport wechat 03-12"_s},
            {u"房租 4500 3个人均摊"_s, u"expense 1500 housing wechat 03-12"_s},
            {u"KTV 500 我出一半"_s, u"expense 250 entertainment wechat 03-12"_s},
            {u"和室友吃饭AA，一共180，另外打车30"_s,
             u"expense 90 food wechat 03-12 ; expense 30 transport wechat 03-12"_s},
            // An amount that does not divide evenly is kept whole, as an odd amount is not halved.
            {u"晚饭 100 三个人AA"_s, u"expense 100 food wechat 03-12"_s},
        });
    }
    // Runs the group-share rows.
    void groupShares() { checkReading(); }

    // A type word in the first clause carries to a later clause only if that clause has no
    // spending verb of its own; 奖金 inherits income, while 买了 and 打车 keep expense.
    void sentenceTypeSpreads_data() {
        addReadings({
            {u"收到报销，吃饭的钱85"_s, u"income 85 other_income wechat 03-12"_s},
            {u"淘宝退货，退了一件衣服 120"_s, u"refund 120 - wechat 03-12"_s},
            {u"还花呗，从支付宝扣了800"_s, u"transfer 800 - alipay>? 03-12"_s},
            // With two amounts, a clause with its own spending verb keeps its own type.
            {u"收到工资9000，然后买了件衣服300"_s,
             u"income 9000 salary wechat 03-12 ; expense 300 shopping wechat 03-12"_s},
            {u"发工资8000，打车回家30"_s, u"income 8000 salary wechat 03-12 ; expense 30 transport wechat 03-12"_s},
            {u"收到红包200，奖金1000"_s, u"income 200 gift wechat 03-12 ; income 1000 bonus wechat 03-12"_s},
        });
    }
    // Runs the rows where the sentence's type spreads to later clauses.
    void sentenceTypeSpreads() { checkReading(); }

    // Categories, accounts, merchants, dates.
    void itemWords_data() {
        // An item word alone picks the category, including a numeral amount (停车 二十) and words that
        // also appear in merchant names.
        addReadings({
            {u"早饭吃了个煎饼 8"_s, u"expense 8 food wechat 03-12"_s},
            {u"理发店剪头 40"_s, u"expense 40 daily wechat 03-12"_s},
            {u"药房买药 26"_s, u"expense 26 medical wechat 03-12"_s},
            {u"物业管理费 260"_s, u"expense 260 housing wechat 03-12"_s},
            {u"交网费 100"_s, u"expense 100 telecom wechat 03-12"_s},
            {u"停车 二十"_s, u"expense 20 transport wechat 03-12"_s},
            {u"给猫买罐头 30"_s, u"expense 30 pet wechat 03-12"_s},
            {u"麻辣香锅 58"_s, u"expense 58 food wechat 03-12"_s},
        });
    }
    // Runs the item-word rows.
    void itemWords() { checkReading(); }

    // A Latin merchant name becomes the @merchant field, while an English item word such as Lunch
    // or Taxi only picks the category.
    void latinWords_data() {
        addReadings({
            {u"Costa 28"_s, u"expense 28 food wechat 03-12 @Costa"_s},
            {u"Lunch with team 200"_s, u"expense 200 food wechat 03-12"_s},
            {u"Taxi 35"_s, u"expense 35 transport wechat 03-12"_s},
            {u"KFC 全家桶 79"_s, u"expense 79 food wechat 03-12 @KFC"_s},
        });
    }
    // Runs the Latin-word rows.
    void latinWords() { checkReading(); }

    // With one amount per clause, each clause's words pick its own category rather than the
    // sentence's first one.
    void ownClauseCategories_data() {
        addReadings({
            {u"地铁5 午饭32"_s, u"expense 5 transport wechat 03-12 ; expense 32 food wechat 03-12"_s},
            {u"咖啡18 打车22"_s, u"expense 18 food wechat 03-12 ; expense 22 transport wechat 03-12"_s},
            {u"话费30 电费80"_s, u"expense 30 telecom wechat 03-12 ; expense 80 housing wechat 03-12"_s},
            // Words after the only amount of a clause still name it.
            {u"35块的午饭"_s, u"expense 35 food wechat 03-12"_s},
        });
    }
    // Runs the rows where each clause picks its own category.
    void ownClauseCategories() { checkReading(); }

    // A shop name at the start of the sentence stays the merchant, even when a later item word
    // picks the category.
    void shopsStayMerchants_data() {
        addReadings({
            {u"在宜家买了个柜子 399"_s, u"expense 399 shopping wechat 03-12 @宜家"_s},
            {u"天猫买鞋 299"_s, u"expense 299 shopping wechat 03-12 @天猫"_s},
            {u"美团外卖点了份麻辣烫 25"_s, u"expense 25 food wechat 03-12 @美团外卖"_s},
            {u"名创优品买了个杯子 25"_s, u"expense 25 shopping wechat 03-12 @名创优品"_s},
            {u"霸王茶姬 20"_s, u"expense 20 food wechat 03-12 @霸王茶姬"_s},
        });
    }
    // Runs the shop-as-merchant rows.
    void shopsStayMerchants() { checkReading(); }

    // Abbreviated account words are matched in either case and in any position: before the item,
    // joined to it, or after the amount with 付的.
    void paymentAbbreviations_data() {
        addReadings({
            {u"wx 打车 15"_s, u"expense 15 transport wechat 03-12"_s},
            {u"zfb买菜 30"_s, u"expense 30 daily alipay 03-12"_s},
            {u"ZFB 交电费 150"_s, u"expense 150 housing alipay 03-12"_s},
            {u"超市 66 zfb付的"_s, u"expense 66 daily alipay 03-12"_s},
        });
    }
    // Runs the payment-abbreviation rows.
    void paymentAbbreviations() { checkReading(); }

    // A day word at the start dates every clause after it: 大前天 gives both records the day three
    // before today.
    void sentenceDateForEveryClause_data() {
        addReadings({
            {u"大前天早饭6，晚饭45"_s, u"expense 6 food wechat 03-09 ; expense 45 food wechat 03-09"_s},
            {u"上周六午饭80，晚上KTV 200"_s,
             u"expense 80 food wechat 03-08 ; expense 200 entertainment wechat 03-08"_s},
            // A clause's own day still wins.
            {u"昨天午饭20，今天晚饭30"_s, u"expense 20 food wechat 03-11 ; expense 30 food wechat 03-12"_s},
        });
    }
    // Runs the rows where the sentence's date reaches every clause.
    void sentenceDateForEveryClause() { checkReading(); }

    // The hour of a clause's own time of day stays its own on the sentence's day.
    void periodWordKeepsItsHour() {
        // The result is read directly rather than through the corpus line, because the record
        // format has a day but no time; 晚饭 must give the second record 19:00 on the day set by 前天.
        const InterpretResult r = RuleInterpreter().interpretSync(u"前天早饭8，晚饭40"_s, test::corpusContext());
        QCOMPARE(r.drafts.size(), 2);
        QCOMPARE(fromStd(r.drafts[1].payload[payload_key::occurredAt].get<std::string>()),
                 u"2025-03-10T19:00:00.000+08:00"_s);
        // Compared with == on purpose, so the sum must be this exact double, added left to right;
        // the third term is 0.15 here, as in other rows with a named day, where undated rows carry
        // 0.05.
        QVERIFY2(r.drafts[1].confidence == 0.2 + 0.1 + 0.15 + 0.05 + 0.25,
                 qPrintable(QString::number(r.drafts[1].confidence, 'g', 17)));
    }

    // A shared bill whose AA clause names the food: its category and confidence stay.
    void sharedBillKeepsItsCategory() {
        // The AA clause names no head count, so 180 is halved to 9000 minor units; 聚餐 in that same
        // clause keeps the food category.
        const InterpretResult r = RuleInterpreter().interpretSync(u"聚餐AA 付了180，打车25"_s, test::corpusContext());
        QCOMPARE(r.drafts.size(), 2);
        QCOMPARE(fromStd(r.drafts[0].payload[payload_key::categoryId].get<std::string>()), u"food"_s);
        QCOMPARE(r.drafts[0].payload[payload_key::amountMinor].get<qint64>(), 9000);
        // Same terms as a plain categorised expense with the default account, which shows that the
        // split costs no confidence.
        QVERIFY2(r.drafts[0].confidence == 0.35 + 0.1 + 0.05 + 0.05 + 0.25,
                 qPrintable(QString::number(r.drafts[0].confidence, 'g', 17)));
    }

    // Questions.
    void questions_data() {
        // Column names are shared with questions(); the expected value is JSON text, parsed only
        // at check time.
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("expected"); // the entries the query map must hold
        // Captures nothing, so it can stand in for addReadings here, whose table has the same two
        // string columns.
        const auto row = [](const QString& s, const QString& e) { QTest::newRow(qPrintable(s)) << s << e; };
        // Without a query word.
        row(u"上周的开销"_s,
            uR"({"metric":"sum","type":["expense"],"time_range":{"from":"2025-03-03","to":"2025-03-09"}})"_s);
        // Only metric and time_range are checked, so this row passes whatever type filter the
        // rules add.
        row(u"看看昨天的账"_s, uR"({"metric":"sum","time_range":{"from":"2025-03-11","to":"2025-03-11"}})"_s);
        // The current month runs to its last day, while 这周 below and the current year stop at
        // today.
        row(u"本月的收入"_s, uR"({"type":["income"],"time_range":{"from":"2025-03-01","to":"2025-03-31"}})"_s);
        // One day, not its week.
        row(u"上周五花了多少"_s, uR"({"time_range":{"from":"2025-03-07","to":"2025-03-07"}})"_s);
        // One day back gives a one-day range, not that day's week.
        row(u"前天花了多少"_s, uR"({"time_range":{"from":"2025-03-10","to":"2025-03-10"}})"_s);
        // This week ends today, not on its last day.
        row(u"这周一共花了多少"_s, uR"({"time_range":{"from":"2025-03-10","to":"2025-03-12"}})"_s);
        // A year alone.
        row(u"2023年花了多少"_s, uR"({"time_range":{"from":"2023-01-01","to":"2023-12-31"}})"_s);
        // A past year covers all twelve months; the current year is cut at today.
        row(u"2025年的收入"_s, uR"({"type":["income"],"time_range":{"from":"2025-01-01","to":"2025-03-12"}})"_s);
        // The period named first, compared with the one before it.
        row(u"这个月和上个月比较一下"_s,
            uR"({"time_range":{"from":"2025-03-01","to":"2025-03-31"},"compare_to":{"from":"2025-02-01","to":"2025-02-28"}})"_s);
        // The earlier period is cut to the same three days as the partial week, ending the day
        // before this week starts, not the whole week before.
        row(u"本周对比上周"_s,
            uR"({"time_range":{"from":"2025-03-10","to":"2025-03-12"},"compare_to":{"from":"2025-03-07","to":"2025-03-09"}})"_s);
        // Accounts and merchants filter.
        row(u"支付宝这个月花了多少"_s, uR"({"metric":"sum","filter":{"account_ids":["alipay"]}})"_s);
        // 还剩 turns the metric into balance, and the account word becomes a filter rather than part
        // of the question.
        row(u"现金还剩多少"_s, uR"({"metric":"balance","filter":{"account_ids":["cash"]}})"_s);
        // A merchant becomes a merchant_like filter; since filter is given, compareSubset requires
        // this filter exactly.
        row(u"瑞幸这个月花了多少"_s, uR"({"filter":{"merchant_like":"瑞幸"}})"_s);
        // A category and a merchant in one question go into a single filter object, both required.
        row(u"在京东买衣服花了多少"_s, uR"({"filter":{"category_ids":["shopping"],"merchant_like":"京东"}})"_s);
        // An investment-income word sets both the income type and its category filter.
        row(u"余额宝收益多少"_s, uR"({"type":["income"],"filter":{"category_ids":["investment_income"]}})"_s);
    }
    // Intent and the presence of a query are checked first, because compareSubset dereferences the
    // query map unconditionally.
    void questions() {
        QFETCH(QString, sentence);
        QFETCH(QString, expected);
        const InterpretResult r = RuleInterpreter().interpretSync(sentence, test::corpusContext());
        QCOMPARE(r.intent, Intent::query);
        QVERIFY(r.query);
        compareSubset(*r.query, parseJson(expected));
    }

    void notQuestions_data() {
        // The first two rows hold no amount and stay chat; in the last two 余额 names the source
        // account of a transfer, not a balance question.
        addReadings({
            {u"今天天气怎么样？"_s, u"chat"_s},
            {u"昨天转账给妈妈"_s, u"chat"_s},
            {u"余额转到银行卡 500"_s, u"transfer 500 - wechat>bank 03-12"_s},
            {u"把余额提现到银行卡 200"_s, u"transfer 200 - wechat>bank 03-12"_s},
        });
    }
    // Runs the rows that must not be read as questions.
    void notQuestions() { checkReading(); }

    // Edits and voids.
    void edits_data() {
        // The intent goes in as an int so the column needs no registered metatype; edits()
        // compares it the same way.
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<int>("intent");
        // An empty target expects transactionId to be absent, which value_or maps to the empty
        // string.
        QTest::addColumn<QString>("target"); // empty: none
        QTest::addColumn<QString>("patch");  // the whole patch
        const auto row = [](const QString& s, Intent i, const QString& t, const QString& p) {
            // The sentence is also the row tag, as in addReadings.
            QTest::newRow(qPrintable(s)) << s << int(i) << t << p;
        };
        // 上一笔 points at the newest record; the patch holds only the corrected amount, 63 as 6300
        // minor units.
        row(u"上一笔不是36是63"_s, Intent::proposeUpdate, u"taxi-today"_s, uR"({"amount_minor":6300})"_s);
        // 20块 matches the 2000 lunch record, so that record is the target although it is not the
        // newest.
        row(u"刚才那笔不是20块是25块"_s, Intent::proposeUpdate, u"lunch-today"_s, uR"({"amount_minor":2500})"_s);
        // 48 matches no recent record, so there is no target id, yet the account patch is still
        // produced.
        row(u"刚才48是支付宝付的"_s, Intent::proposeUpdate, QString(), uR"({"account_id":"alipay"})"_s);
        row(u"刚刚36是现金付的"_s, Intent::proposeUpdate, u"taxi-today"_s, uR"({"account_id":"cash"})"_s);
        row(u"那笔是微信付的"_s, Intent::proposeUpdate, u"taxi-today"_s, uR"({"account_id":"wechat"})"_s);
        // A day without a time of day becomes noon of that day in the patch.
        row(u"刚才那笔改成昨天"_s, Intent::proposeUpdate, u"taxi-today"_s,
            uR"({"occurred_at":"2025-03-11T12:00:00.000+08:00"})"_s);
        // A void's patch carries the whole sentence as its reason.
        row(u"刚才的删一下"_s, Intent::proposeVoid, u"taxi-today"_s, uR"({"reason":"刚才的删一下"})"_s);
        row(u"把最后一笔删个"_s, Intent::proposeVoid, u"taxi-today"_s, uR"({"reason":"把最后一笔删个"})"_s);
    }
    // Unlike checkReading, this checks the edit's target and its whole patch instead of new
    // records.
    void edits() {
        QFETCH(QString, sentence);
        QFETCH(int, intent);
        QFETCH(QString, target);
        QFETCH(QString, patch);
        // Every row runs against editContext, so its recent records decide the target.
        const InterpretResult r = RuleInterpreter().interpretSync(sentence, editContext());
        QCOMPARE(int(r.intent), intent);
        // Both optionals must be present even when no target id is expected.
        QVERIFY(r.target && r.patch);
        QCOMPARE(r.target->transactionId.value_or(QString()), target);
        // Dumped text is compared in full, so an extra key in the patch fails the row.
        QCOMPARE(dumpJson(*r.patch), dumpJson(parseJson(patch)));
    }

    // A recency word next to 付的, with an amount, still starts a new record instead of editing the
    // newest one.
    void newRecordsWithPaymentPhrases_data() {
        addReadings({
            {u"刚刚买菜20现金付的"_s, u"expense 20 daily cash 03-12"_s},
            {u"刚才打车15，是用支付宝付的"_s, u"expense 15 transport alipay 03-12"_s},
        });
    }
    // Runs the rows where a payment phrase closes a new record.
    void newRecordsWithPaymentPhrases() { checkReading(); }
};

// A GUI-less test main, so the suite runs headless.
QTEST_GUILESS_MAIN(TestRuleEveryday)
#include "tst_rule_everyday.moc"
