/*
 * Data-driven Qt tests that check how CategoryChooser picks a category, account and merchant out
 * of a sentence, and which accounts a sentence mentions, each against test::defaultContext()
 * changed by a named variant. Each table row gives a variant, the input text and the expected ids,
 * with an empty string standing for no value. The test slot builds the context, calls the chooser
 * and then checks that the RuleInterpreter member of the same name returns the same result.
 * Further slots pin lookup of a category by id and the sizes and order of the shared word tables
 * in choice_tables.
 */
#include "interpreter/rule/category_chooser.h"
#include "interpreter/rule/rule_interpreter.h"
#include "rule_fixture.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Variants of the default context, by name.
InterpretContext contextFor(const QString& variant) {
    // Every variant starts from the same default context; an empty or unknown variant name returns
    // it unchanged, so rows with an empty variant test the default tables alone.
    InterpretContext c = test::defaultContext();
    if (variant == u"memory daily cash") {
        c.memory = {{u"楼下便利店"_s, u"cash"_s, u"daily"_s}};
    } else if (variant == u"memory of the other type") {
        // The longest key names an income category: the shorter key is not tried, the keywords decide.
        c.memory = {{u"楼下便利店"_s, u"cash"_s, u"salary"_s}, {u"便利店"_s, std::nullopt, u"pet"_s}};
    } else if (variant == u"memory longer key later") {
        // The shorter key comes first in the list, yet the row "longer memory key later wins"
        // expects the longer key's account and category, so key length beats list order.
        c.memory = {{u"便利店"_s, std::nullopt, u"food"_s}, {u"楼下便利店"_s, u"alipay"_s, u"daily"_s}};
    } else if (variant == u"memory equal length") {
        // Both keys have two characters and both occur in the same brand text; the earlier entry
        // wins, and its key rather than the brand word becomes the merchant.
        c.memory = {{u"星巴"_s, std::nullopt, u"pet"_s}, {u"巴克"_s, std::nullopt, u"travel"_s}};
    } else if (variant == u"memory without category") {
        c.memory = {{u"楼下便利店"_s, u"cash"_s, std::nullopt}};
    } else if (variant == u"memory unknown category") {
        c.memory = {{u"楼下便利店"_s, u"cash"_s, u"gone"_s}};
    } else if (variant == u"memory empty key") {
        // The row "empty memory key ignored" expects the keyword category here, so an entry with
        // an empty key never matches.
        c.memory = {{QString(), u"cash"_s, u"pet"_s}};
    } else if (variant == u"child category") {
        c.categories.append({u"u-beans"_s, u"咖啡豆"_s, u"expense"_s, u"food"_s, {}});
    } else if (variant == u"category alias") {
        c.categories.append({u"u-kid"_s, u"孩子"_s, u"expense"_s, std::nullopt, {u"儿子的学费"_s}});
    } else if (variant == u"no pet category") {
        // Removing the category while its keyword row stays checks that a keyword counts only when
        // its category exists in the context.
        c.categories.removeIf([](const CategoryRef& r) { return r.id == u"pet"; });
    } else if (variant == u"no shopping category") {
        c.categories.removeIf([](const CategoryRef& r) { return r.id == u"shopping"; });
    }
    return c;
}

// Turns the tables' empty-string convention into the optional the chooser returns, so an empty
// expected account or merchant means std::nullopt.
std::optional<QString> opt(const QString& s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// Keeps the accounts' order, so comparing the lists also checks the order in which accounts are
// reported.
QStringList idsOf(const QList<AccountRef>& accounts) {
    QStringList ids;
    for (const AccountRef& a : accounts) {
        ids.append(a.id);
    }
    return ids;
}

} // namespace

class TestCategoryChooser : public QObject {
    Q_OBJECT
private slots:
    // Empty expected category: no category at all. Empty account or merchant: none.
    void categoryOf_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("merchant");

        const QString ex = kTypeExpense;
        const QString in = kTypeIncome;
        // The brand word sets the merchant while the category still comes out as food; with no
        // memory entry the account stays empty.
        QTest::newRow("brand keyword names the merchant")
            << u""_s << u"星巴克38"_s << ex << u""_s << u"food"_s << u"星巴克"_s;
        QTest::newRow("plain keyword, no merchant") << u""_s << u"午饭花了28"_s << ex << u""_s << u"food"_s << u""_s;
        QTest::newRow("e-commerce fallback") << u""_s << u"淘宝买东西99"_s << ex << u""_s << u"shopping"_s << u"淘宝"_s;
        // Both shop words occur; the merchant is the one earlier in the e-commerce word list, not
        // the one earlier in the text.
        QTest::newRow("e-commerce word in list order")
            << u""_s << u"闲鱼和京东"_s << ex << u""_s << u"shopping"_s << u"京东"_s;
        // A keyword names the category; the shop the text names stays the merchant.
        QTest::newRow("keyword beats e-commerce, the shop stays")
            << u""_s << u"京东买了个耳机"_s << ex << u""_s << u"shopping"_s << u"京东"_s;
        // The e-commerce fallback applies only to expenses: the same text as an income gives no
        // choice at all.
        QTest::newRow("no e-commerce fallback for incomes")
            << u""_s << u"淘宝买东西99"_s << in << u""_s << u""_s << u""_s;
        QTest::newRow("no e-commerce without shopping")
            << u"no shopping category"_s << u"淘宝买东西99"_s << ex << u""_s << u""_s << u""_s;
        QTest::newRow("income keyword") << u""_s << u"收到工资8000"_s << in << u""_s << u"salary"_s << u""_s;
        QTest::newRow("income keyword not for expenses") << u""_s << u"收到工资8000"_s << ex << u""_s << u""_s << u""_s;
        // A category name and a keyword of equal length both match; the name wins.
        QTest::newRow("name beats keyword of equal length")
            << u""_s << u"午饭交通"_s << ex << u""_s << u"transport"_s << u""_s;
        // Two keywords of equal length from different rows: the row earlier in the table wins
        // (food precedes transport), whatever their order in the text.
        QTest::newRow("earlier row wins on equal length")
            << u""_s << u"打车吃饭"_s << ex << u""_s << u"food"_s << u""_s;
        // Length beats row order: the longer transport keyword wins over the earlier food row.
        QTest::newRow("longer keyword of a later row wins")
            << u""_s << u"吃饭火车票"_s << ex << u""_s << u"transport"_s << u""_s;
        // Category and merchant are chosen apart: the longest keyword sets social while the brand
        // still sets the merchant.
        QTest::newRow("longer plain keyword names the category, the brand the shop")
            << u""_s << u"瑞幸生日礼物"_s << ex << u""_s << u"social"_s << u"瑞幸"_s;
        QTest::newRow("equal-length brand after a keyword")
            << u""_s << u"滴滴打车"_s << ex << u""_s << u"transport"_s << u"滴滴"_s;
        // With two shop words in the text, the one occurring first becomes the merchant.
        QTest::newRow("the shop named first")
            << u""_s << u"在优衣库买了条裤子，不是淘宝"_s << ex << u""_s << u"shopping"_s << u"优衣库"_s;
        QTest::newRow("no shop named") << u""_s << u"买了条裤子"_s << ex << u""_s << u"shopping"_s << u""_s;
        QTest::newRow("brand alone") << u""_s << u"滴滴30"_s << ex << u""_s << u"transport"_s << u"滴滴"_s;
        QTest::newRow("longer child name beats keyword")
            << u"child category"_s << u"买咖啡豆"_s << ex << u""_s << u"u-beans"_s << u""_s;
        QTest::newRow("category alias") << u"category alias"_s << u"儿子的学费3000"_s << ex << u""_s << u"u-kid"_s
                                        << u""_s;
        QTest::newRow("row without its category") << u"no pet category"_s << u"猫粮"_s << ex << u""_s << u""_s << u""_s;
        QTest::newRow("nothing") << u""_s << u"随便"_s << ex << u""_s << u""_s << u""_s;
        QTest::newRow("empty text") << u""_s << u""_s << ex << u""_s << u""_s << u""_s;
        // Latin keywords are matched case-sensitively, so a lower-case spelling misses.
        QTest::newRow("latin keywords are case-sensitive") << u""_s << u"steam充值"_s << ex << u""_s << u""_s << u""_s;

        // A memory key found in the text supplies category, account and merchant at once, ahead of
        // any keyword.
        QTest::newRow("memory first") << u"memory daily cash"_s << u"楼下便利店买水5"_s << ex << u"cash"_s << u"daily"_s
                                      << u"楼下便利店"_s;
        // The longest memory key names a category of the other type; the keywords then give daily,
        // with no account or merchant, and the shorter matching key is not tried.
        QTest::newRow("memory of the other type")
            << u"memory of the other type"_s << u"楼下便利店买水5"_s << ex << u""_s << u"daily"_s << u""_s;
        // The same memory as the previous row but with the income type: the entry fits, so it
        // supplies salary, cash and its key as merchant.
        QTest::newRow("memory used for its own type") << u"memory of the other type"_s << u"楼下便利店退了5"_s << in
                                                      << u"cash"_s << u"salary"_s << u"楼下便利店"_s;
        QTest::newRow("longer memory key later wins") << u"memory longer key later"_s << u"楼下便利店买水5"_s << ex
                                                      << u"alipay"_s << u"daily"_s << u"楼下便利店"_s;
        // The merchant is the memory key itself, not the longer brand word in the text.
        QTest::newRow("earlier memory key wins on equal length")
            << u"memory equal length"_s << u"星巴克38"_s << ex << u""_s << u"pet"_s << u"星巴"_s;
        // A memory entry without a category, or with an id not in the context, gives no choice
        // itself; the keywords decide and no account or merchant is taken from it.
        QTest::newRow("memory without category")
            << u"memory without category"_s << u"楼下便利店买水5"_s << ex << u""_s << u"daily"_s << u""_s;
        QTest::newRow("memory with an unknown category")
            << u"memory unknown category"_s << u"楼下便利店买水5"_s << ex << u""_s << u"daily"_s << u""_s;
        QTest::newRow("empty memory key ignored")
            << u"memory empty key"_s << u"午饭"_s << ex << u""_s << u"food"_s << u""_s;
    }
    void categoryOf() {
        QFETCH(QString, variant);
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, account);
        QFETCH(QString, category);
        QFETCH(QString, merchant);
        const InterpretContext context = contextFor(variant);
        const std::optional<CategoryChoice> got = CategoryChooser::categoryOf(text, context, type);
        // An empty expected category means no choice; the failure message shows the unexpected id
        // when one came back.
        if (category.isEmpty()) {
            QVERIFY2(!got, got ? qPrintable(got->categoryId) : "");
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->categoryId, category);
        QCOMPARE(got->accountId, opt(account));
        QCOMPARE(got->merchant, opt(merchant));
        // The interpreter's member is the same lookup.
        QCOMPARE(RuleInterpreter::categoryOf(text, context, type), got);
    }

    void accountsIn_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");

        QTest::newRow("order of mention")
            << u""_s << u"用支付宝还了微信的钱"_s << QStringList{u"alipay"_s, u"wechat"_s};
        QTest::newRow("each account once") << u""_s << u"微信转微信"_s << QStringList{u"wechat"_s};
        QTest::newRow("alias table word") << u""_s << u"零钱付的"_s << QStringList{u"wechat"_s};
        QTest::newRow("latin alias") << u""_s << u"WeChat pay 30"_s << QStringList{u"wechat"_s};
        QTest::newRow("latin alias is case-sensitive") << u""_s << u"WECHAT pay"_s << QStringList{};
        QTest::newRow("money-market fund names alipay") << u""_s << u"余额宝转出"_s << QStringList{u"alipay"_s};
        QTest::newRow("first mention counts")
            << u""_s << u"现金和支付宝，还有现金"_s << QStringList{u"cash"_s, u"alipay"_s};
        QTest::newRow("none") << u""_s << u"打车36"_s << QStringList{};
        QTest::newRow("empty text") << u""_s << u""_s << QStringList{};
        QTest::newRow("bank short name through the alias table")
            << u"zhaohang"_s << u"从招商银行取了500"_s << QStringList{u"cmb"_s};
        QTest::newRow("long bank name has no alias key") << u"zhaoshang"_s << u"从招行取了500"_s << QStringList{};
        QTest::newRow("name containing two keys") << u"ccb credit"_s << u"建设银行还款"_s << QStringList{u"ccb-cc"_s};
        QTest::newRow("name containing two keys, other key")
            << u"ccb credit"_s << u"信用卡还款"_s << QStringList{u"ccb-cc"_s};
        QTest::newRow("own alias") << u"own alias"_s << u"老婆卡付的"_s << QStringList{u"joint"_s};
        QTest::newRow("same position keeps context order")
            << u"wechat twice"_s << u"微信支付30"_s << QStringList{u"wxpay"_s, u"wechat"_s};
        QTest::newRow("monthly pay row") << u"meituan"_s << u"用月付买的"_s << QStringList{u"mt"_s};
    }
    void accountsIn() {
        QFETCH(QString, variant);
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        // Account variants are built here rather than in contextFor; each appends or prepends one
        // account to the default list.
        InterpretContext context = test::defaultContext();
        if (variant == u"zhaohang") {
            context.accounts.append({u"cmb"_s, u"招行"_s, u"CNY"_s, {}});
        } else if (variant == u"zhaoshang") {
            context.accounts.append({u"cmb"_s, u"招商银行"_s, u"CNY"_s, {}});
        } else if (variant == u"ccb credit") {
            context.accounts.append({u"ccb-cc"_s, u"建行信用卡"_s, u"CNY"_s, {}});
        } else if (variant == u"own alias") {
            context.accounts.append({u"joint"_s, u"家庭账户"_s, u"CNY"_s, {u"老婆卡"_s}});
        } else if (variant == u"wechat twice") {
            // Prepending puts this account ahead of wechat in the context, so when both names
            // match at the same position the context order decides.
            context.accounts.prepend({u"wxpay"_s, u"微信支付"_s, u"CNY"_s, {}});
        } else if (variant == u"meituan") {
            context.accounts.append({u"mt"_s, u"美团"_s, u"CNY"_s, {}});
        }
        // Both the chooser and the interpreter's member must report the same ids in the same
        // order.
        QCOMPARE(idsOf(CategoryChooser::accountsIn(text, context)), ids);
        QCOMPARE(idsOf(RuleInterpreter::accountsIn(text, context)), ids);
    }

    void catRefAndName() {
        InterpretContext context = test::defaultContext();
        // A second category with the same id later in the list is never the one found.
        context.categories.append({u"food"_s, u"重复"_s, u"income"_s, std::nullopt, {}});
        // catRef finds the first category with the id; the name and type checks show the default
        // entry is returned, not the appended one.
        const CategoryRef* food = CategoryChooser::catRef(context, u"food"_s);
        QVERIFY(food);
        QCOMPARE(food->name, u"餐饮"_s);
        QCOMPARE(food->type, kTypeExpense);
        QCOMPARE(CategoryChooser::categoryName(context, u"other_income"_s), std::optional<QString>(u"其他"_s));
        // Unknown or empty ids give nullptr and std::nullopt rather than any fallback category.
        QVERIFY(!CategoryChooser::catRef(context, u"nope"_s));
        QCOMPARE(CategoryChooser::categoryName(context, u"nope"_s), std::nullopt);
        QCOMPARE(CategoryChooser::categoryName(context, QString()), std::nullopt);
    }

    void tablesHaveTheirSizes() {
        // The model prompt takes the first words of these rows, so their order and size matter beyond this lookup;
        // further everyday words go at the end of their row.
        const QList<CategoryKeywords>& rows = choice_tables::categoryKeywords();
        const QList<std::pair<QString, qsizetype>> expected{
            {u"food"_s, 97},     {u"transport"_s, 37},     {u"housing"_s, 13}, {u"daily"_s, 39},
            {u"shopping"_s, 26}, {u"entertainment"_s, 23}, {u"medical"_s, 17}, {u"education"_s, 13},
            {u"telecom"_s, 9},   {u"travel"_s, 11},        {u"social"_s, 13},  {u"pet"_s, 9},
            {u"salary"_s, 5},    {u"bonus"_s, 4},          {u"parttime"_s, 6}, {u"investment_income"_s, 7},
            {u"gift"_s, 6}};
        // Rows are compared index by index, so reordering, adding or dropping a row, or a keyword
        // within one, fails this test.
        QCOMPARE(rows.size(), expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].categoryId, expected[i].first);
            QCOMPARE(rows[i].keywords.size(), expected[i].second);
        }
        QCOMPARE(choice_tables::ecommerceWords().size(), 9);
        QCOMPARE(choice_tables::brandWords().size(), 44);
        // Brand words containing digits are kept in their own list and compared in full, order
        // included.
        QCOMPARE(choice_tables::brandWordsWithDigits(), (QStringList{u"711"_s, u"7-11"_s, u"12306"_s}));
        QCOMPARE(choice_tables::accountAliases().size(), 23);
    }
};

QTEST_GUILESS_MAIN(TestCategoryChooser)
#include "tst_category_chooser.moc"
