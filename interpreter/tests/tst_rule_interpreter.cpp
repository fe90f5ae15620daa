/*
 * Tests the rule interpreter's building blocks one by one and then whole sentences through
 * interpretSync, comparing every payload, missing list, note and confidence exactly. Each sentence
 * runs against a context from rule_fixture.h, which contextFor varies by a name written in the
 * table: an extra account, recent records in a chosen order, a remembered merchant, or no default
 * account or fallback category. Tables spell notes and missing fields as compact JSON, and notesOf
 * and textsOf expand them before comparison. RoadSpy overrides the question and edit hooks, so the
 * road tests see which path interpretSync takes, and in what order, after it normalizes the text.
 */
#include "common/json.h"
#include "interpreter/rule/amount_extractor.h"
#include "interpreter/rule/rule_interpreter.h"
#include "rule_fixture.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

// Needed so QList<double> can be a QTest column in sentences_data.
Q_DECLARE_METATYPE(QList<double>)

namespace {

// Variants of the default context, by name.
InterpretContext contextFor(const QString& variant) {
    // The empty variant, and any name not matched below, returns the default context unchanged.
    InterpretContext c = test::defaultContext();
    // Only id and amount vary; all such records share currency, day and both texts, so refund
    // matching turns on amount and order alone.
    const auto recent = [](const QString& id, qint64 amount) {
        return RecentTransaction{id, amount, u"CNY"_s, u"2025-03-10"_s, u"shopping"_s, u"淘宝"_s};
    };
    if (variant == u"credit card") {
        c.accounts.append({u"credit"_s, u"信用卡"_s, u"CNY"_s, {}});
    } else if (variant == u"zhaohang") {
        c.accounts.append({u"cmb"_s, u"招行"_s, u"CNY"_s, {}});
    } else if (variant == u"recent 5000 newest") {
        // Newest first: a refund of 50 matches the newest record at 5000 exactly and takes it as
        // refund_of_id.
        c.recent = {recent(u"r5000"_s, 5000), recent(u"r8000"_s, 8000)};
    } else if (variant == u"recent 8000 newest") {
        // Same two records, reversed: with the larger 8000 newest the refund of 50 gets no target
        // and refund_of_id is listed as missing.
        c.recent = {recent(u"r8000"_s, 8000), recent(u"r5000"_s, 5000)};
    } else if (variant == u"recent 8000 only") {
        // The USD record is in another currency, so r8000 is the only CNY record at least as large
        // as 50, and the refund targets it.
        c.recent = {recent(u"r8000"_s, 8000), {u"usd"_s, 9000, u"USD"_s, u"2025-03-10"_s, std::nullopt, std::nullopt}};
    } else if (variant == u"memory daily cash") {
        // Remembered merchant, then account and category; a sentence naming that merchant takes
        // this account and category.
        c.memory = {{u"楼下便利店"_s, u"cash"_s, u"daily"_s}};
    } else if (variant == u"memory daily cash, no default account") {
        c.memory = {{u"楼下便利店"_s, u"cash"_s, u"daily"_s}};
        // With no default account, the remembered account is the only source of one.
        c.defaultAccountId.reset();
    } else if (variant == u"no default account") {
        // Leaves every unnamed account null, and lists account_id (and to_account_id for
        // transfers) as missing.
        c.defaultAccountId.reset();
    } else if (variant == u"no other category") {
        // Without the category named 其他 there is no fallback, so an amount with no item words gets
        // a null category.
        c.categories.removeIf([](const CategoryRef& r) { return r.name == u"其他"; });
    }
    return c;
}

// Short name for the tables' payload comparison.
QString dump(const Json& j) {
    return dumpJson(j);
}

// QCOMPARE is fuzzy on doubles; confidences are compared exactly and shown with all their digits.
QString exact(double d) {
    // Seventeen significant digits tell any two different doubles apart, so a failure shows the
    // bits that differ.
    return QString::number(d, 'g', 17);
}

// Expected notes are written "@default", "@fallback" and "@split <total> <share>" in the tables below.
QStringList notesOf(const Json& list) {
    // Shorthand notes become the interpreter's note constants; anything else is kept verbatim, so
    // the tables can also hold literal notes.
    QStringList out;
    for (const Json& j : list) {
        const QString s = fromStd(j.get<std::string>());
        const QStringList parts = s.split(u' ');
        if (s == u"@default") {
            out.append(kNoteAccountDefault);
        } else if (s == u"@fallback") {
            out.append(kNoteCategoryFallback);
        } else if (parts.size() == 3 && parts[0] == u"@split") {
            out.append(kNoteSplitPrefix + parts[1] + kNoteSplitShare + parts[2]);
        } else {
            out.append(s);
        }
    }
    return out;
}

// The missing lists are plain strings, so they need no shorthand expansion.
QStringList textsOf(const Json& list) {
    QStringList out;
    for (const Json& s : list) {
        out.append(fromStd(s.get<std::string>()));
    }
    return out;
}

} // namespace

// Records which road interpretSync took for a sentence.
class RoadSpy : public RuleInterpreter {
public:
    // Mutable because the hooks it records are const.
    mutable QStringList calls;
    // What isQuery answers; it decides whether a question reaches query().
    bool answerQuery = false;

protected:
    // Answers from the flag instead of judging the text, so a row can force either branch.
    bool isQuery(const QString& text) const override {
        calls.append(u"isQuery:"_s + text);
        return answerQuery;
    }
    // Only the intent is set, enough for road() to tell the branch by intent.
    InterpretResult query(const QString& text, const InterpretContext&) const override {
        calls.append(u"query:"_s + text);
        InterpretResult r;
        r.intent = Intent::query;
        return r;
    }
    // One hook serves both edit kinds; isVoid picks both the recorded prefix and the intent.
    InterpretResult modify(const QString& text, const InterpretContext&, bool isVoid) const override {
        calls.append((isVoid ? u"void:"_s : u"update:"_s) + text);
        InterpretResult r;
        r.intent = isVoid ? Intent::proposeVoid : Intent::proposeUpdate;
        return r;
    }
};

// Runs the interpreter's static helpers alone first, then whole sentences, then the dispatch among
// its roads.
class TestRuleInterpreter : public QObject {
    Q_OBJECT
private slots:
    // Only ASCII-equivalent digits and the full-width full stop are changed; other full-width
    // signs stay, and white space is trimmed only at the ends.
    void normalize_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("full-width digits") << u"１２元"_s << u"12元"_s;
        QTest::newRow("full-width full stop") << u"３．５块"_s << u"3.5块"_s;
        QTest::newRow("all full-width digits") << u"０１２３４５６７８９"_s << u"0123456789"_s;
        // Trimming covers the ideographic space and U+FEFF as well as ASCII white space.
        QTest::newRow("ideographic and other white space trimmed") << u"\u3000 午饭\ufeff\n"_s << u"午饭"_s;
        QTest::newRow("inner white space kept") << u"午饭 28"_s << u"午饭 28"_s;
        QTest::newRow("other full-width signs unchanged") << u"１２，￥"_s << u"12，￥"_s;
        // A character outside the basic plane is a surrogate pair; it must come through whole, and
        // the digit after it is still converted.
        QTest::newRow("outside the basic plane") << u"\U0001F35C面２"_s << u"\U0001F35C面2"_s;
    }
    // Calls the static normalize directly, with no context.
    void normalize() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(RuleInterpreter::normalize(in), out);
    }

    // Expected types are the interpreter's type constants; an empty string means typeOf returned
    // nothing, which the sentence pipeline reads as plain spending.
    void typeOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type"); // empty: none
        QTest::newRow("refund word") << u"淘宝退款50"_s << kTypeRefund;
        // A refund word wins over a transfer word in the same text.
        QTest::newRow("refund before transfer") << u"退款转到微信"_s << kTypeRefund;
        QTest::newRow("transfer word") << u"还信用卡500"_s << kTypeTransfer;
        // 从 before a transfer verb marks a transfer: here two characters apart.
        QTest::newRow("from an account") << u"从工行转500"_s << kTypeTransfer;
        // Nine characters between 从 and 转 is beyond the reach allowed, so no type is given.
        QTest::newRow("from is too far") << u"从一二三四五六七八九转"_s << QString();
        QTest::newRow("amount moved into") << u"转 500块 到余额宝"_s << kTypeTransfer;
        QTest::newRow("borrowed from someone") << u"跟老王借了300"_s << kTypeTransfer;
        QTest::newRow("lent to") << u"借给小李200"_s << kTypeTransfer;
        // 借 and 给 need not be adjacent: the amount may stand between them.
        QTest::newRow("lent, then to") << u"借了200给小李"_s << kTypeTransfer;
        QTest::newRow("income word") << u"收到工资8000"_s << kTypeIncome;
        // 收了 with another person as subject is not income.
        QTest::newRow("payee received") << u"房东收了3000房租"_s << QString();
        // Neither 转 nor 赚 makes a type when the money goes to someone else.
        QTest::newRow("sent to someone") << u"给妈妈转了赚的钱"_s << QString();
        QTest::newRow("plain spending") << u"午饭花了28"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    // Calls the static typeOf directly.
    void typeOf() {
        QFETCH(QString, text);
        QFETCH(QString, type);
        const std::optional<QString> got = RuleInterpreter::typeOf(text);
        // value_or maps no type to the empty string used in the table.
        QCOMPARE(got.value_or(QString()), type);
    }

    // Named ids are account ids from the default context; the results are the source and target
    // ids, empty when absent.
    void transferAccounts_data() {
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QString>("source"); // empty: none
        QTest::addColumn<QString>("target");
        QTest::newRow("two named") << u"支付宝转到微信"_s << QStringList{u"alipay"_s, u"wechat"_s} << u"alipay"_s
                                   << u"wechat"_s;
        // With no account named, the source is the default account and the target unknown.
        QTest::newRow("none named") << u"转账500"_s << QStringList{} << u"wechat"_s << QString();
        QTest::newRow("taken out of the one named")
            << u"从支付宝提现"_s << QStringList{u"alipay"_s} << u"alipay"_s << QString();
        // 还 pays into the named account, so the default account becomes the source.
        QTest::newRow("paid into the one named")
            << u"还支付宝"_s << QStringList{u"alipay"_s} << u"wechat"_s << u"alipay"_s;
        // 取 (out) and 存 (into) both appear, and 存 decides: the named account is the target.
        QTest::newRow("into wins over out")
            << u"取了钱存支付宝"_s << QStringList{u"alipay"_s} << u"wechat"_s << u"alipay"_s;
        // With no direction word, a single named account is taken as the target.
        QTest::newRow("no direction: into") << u"支付宝500"_s << QStringList{u"alipay"_s} << u"wechat"_s << u"alipay"_s;
    }
    // Calls the static transferAccounts directly.
    void transferAccounts() {
        QFETCH(QString, clause);
        QFETCH(QStringList, named);
        QFETCH(QString, source);
        QFETCH(QString, target);
        const InterpretContext context = test::defaultContext();
        QList<AccountRef> refs;
        // Refs follow the order of the named list, since the result depends on which account is
        // named first; an id missing from the context is dropped.
        for (const QString& id : named) {
            for (const AccountRef& a : context.accounts) {
                if (a.id == id) {
                    refs.append(a);
                }
            }
        }
        // The pair is source, then target, both optional.
        const auto [from, to] = RuleInterpreter::transferAccounts(clause, refs, context);
        QCOMPARE(from.value_or(QString()), source);
        QCOMPARE(to.value_or(QString()), target);
    }

    // The description is the clause without its amount, verbs, day words, payment phrases, account
    // names and clock times, with runs of white space collapsed; when nothing is left there is
    // none.
    void describe_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("description"); // empty: none
        QTest::newRow("amount and trailing verb") << u"午饭花了28"_s << u"午饭"_s;
        QTest::newRow("leading filler") << u"昨天打车36"_s << u"打车"_s;
        QTest::newRow("payment phrase") << u"用微信支付的奶茶15"_s << u"奶茶"_s;
        QTest::newRow("account name") << u"现金买菜20"_s << u"买菜"_s;
        QTest::newRow("clock time") << u"12:30开会咖啡30"_s << u"开会咖啡"_s;
        // Runs that mix ASCII and ideographic spaces shrink to one ASCII space.
        QTest::newRow("white space runs") << u"买  了 \u3000 书 30"_s << u"买 了 书"_s;
        QTest::newRow("only filler") << u"花了30块钱"_s << QString();
        // The joining 和, the full-width comma and 一共 are removed, while AA stays in the
        // description.
        QTest::newRow("separator and total word of a joined clause") << u"和同事吃饭AA，一共260"_s << u"同事吃饭AA"_s;
        // Only punctuation left means no description at all, not an empty string.
        QTest::newRow("punctuation only") << u"30。，"_s << QString();
        // Forty CJK characters are forty UTF-16 units, so the cut drops 多出来 and keeps exactly the
        // first forty.
        QTest::newRow("cut at 40")
            << u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十多出来30"_s
            << u"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"_s;
    }
    // Calls the static describe directly with a hit from extractAmounts.
    void describe() {
        QFETCH(QString, segment);
        QFETCH(QString, description);
        // The last hit is the clause's amount for these one-amount rows; describe removes it by
        // its position.
        const QList<AmountHit> hits = extractAmounts(segment);
        // Fails the row early when the test sentence itself holds no amount.
        QVERIFY(!hits.isEmpty());
        const std::optional<QString> got = RuleInterpreter::describe(segment, hits.last(), 0, test::defaultContext());
        QCOMPARE(got.value_or(QString()), description);
    }
    // Units 39 and 40 hold the two halves of one pair, so a plain cut at 40 would leave half a
    // character; the whole pair must go, leaving 39 characters.
    void describeKeepsSurrogatePairsWhole() {
        // 39 characters, then a character outside the basic plane across the 40-unit cut.
        const QString segment = QString(39, u'字') + u"\U0001F35C面条30"_s;
        // The pair and 面条 are no amount, so 30 is the only hit.
        const QList<AmountHit> hits = extractAmounts(segment);
        QCOMPARE(hits.size(), 1);
        // Offset 0, as the segment is the whole clause.
        const std::optional<QString> got = RuleInterpreter::describe(segment, hits.first(), 0, test::defaultContext());
        QVERIFY(got);
        // Neither half of the pair remains.
        QCOMPARE(*got, QString(39, u'字'));
    }
    // Amount hits carry positions in the clause; describe needs the segment's start to map them
    // into the segment.
    void describeWithOffset() {
        // The hit's positions are relative to the clause; the segment starts at 6 in it.
        const QString clause = u"早饭10块，午饭花了28"_s;
        const QList<AmountHit> hits = extractAmounts(clause);
        QCOMPARE(hits.size(), 2);
        // The segment starts right after the first amount, at offset 6.
        const QString segment = clause.mid(hits[0].end);
        // Passing the offset removes 28 from its place in the segment; with offset 0 the positions
        // would point past the segment's start.
        QCOMPARE(RuleInterpreter::describe(segment, hits[1], hits[0].end, test::defaultContext()),
                 std::optional<QString>(u"午饭"_s));
        // A hit outside the segment is not cut.
        QCOMPARE(RuleInterpreter::describe(u"午饭"_s, hits[1], 0, test::defaultContext()),
                 std::optional<QString>(u"午饭"_s));
    }

    // Whole sentences: each candidate's payload (keys in order), missing fields and notes, and its confidence as the
    // sum of its contributions in their fixed order.
    void sentences_data() {
        // The variant picks the context through contextFor, and the empty variant is the default
        // context.
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // One confidence per expected candidate, written as its terms so the double matches bit
        // for bit.
        QTest::addColumn<QList<double>>("confidences");

        // Named items and no day give 12:00 because 午饭 names the time; the five terms add up to
        // 0.7999999999999999, not 0.8.
        QTest::newRow("lunch")
            << u""_s << u"午饭花了28"_s
            << uR"([{"payload":{"type":"expense","amount_minor":2800,"currency":"CNY","account_id":"wechat","category_id":"food","description":"午饭","occurred_at":"2025-03-12T12:00:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.1 + 0.05 + 0.05 + 0.25};
        // A blank between the verb and the amount changes nothing.
        QTest::newRow("lunch, blank before the amount")
            << u""_s << u"午饭花了 28"_s
            << uR"([{"payload":{"type":"expense","amount_minor":2800,"currency":"CNY","account_id":"wechat","category_id":"food","description":"午饭","occurred_at":"2025-03-12T12:00:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.1 + 0.05 + 0.05 + 0.25};
        // A day word sets 12:00 of that day; the account named in another clause gives no @default
        // note and a 0.1 term where the default gives 0.05.
        QTest::newRow("taxi yesterday, paid by wechat")
            << u""_s << u"昨天打车36，微信付的"_s
            << uR"([{"payload":{"type":"expense","amount_minor":3600,"currency":"CNY","account_id":"wechat","category_id":"transport","description":"打车","occurred_at":"2025-03-11T12:00:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.1 + 0.15 + 0.1 + 0.25};
        // With no day or time word the time is the fixture's current time.
        QTest::newRow("taxi paid by alipay, named in the clause")
            << u""_s << u"支付宝打车36"_s
            << uR"([{"payload":{"type":"expense","amount_minor":3600,"currency":"CNY","account_id":"alipay","category_id":"transport","description":"打车","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.1 + 0.25};
        // 早上 dates only its own clause; the second record keeps the current time.
        QTest::newRow("two items, the period word dates only its own")
            << u""_s << u"早上豆浆5块，地铁4块"_s
            << uR"([{"payload":{"type":"expense","amount_minor":500,"currency":"CNY","account_id":"wechat","category_id":"food","description":"豆浆","occurred_at":"2025-03-12T08:00:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":400,"currency":"CNY","account_id":"wechat","category_id":"transport","description":"地铁","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.4 + 0.1 + 0.05 + 0.05 + 0.25, 0.4 + 0.1 + 0.05 + 0.05 + 0.25};
        // A brand alone is both merchant and description.
        QTest::newRow("brand merchant")
            << u""_s << u"星巴克38"_s
            << uR"([{"payload":{"type":"expense","amount_minor":3800,"currency":"CNY","account_id":"wechat","category_id":"food","merchant":"星巴克","description":"星巴克","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        QTest::newRow("e-commerce merchant")
            << u""_s << u"淘宝买东西99"_s
            << uR"([{"payload":{"type":"expense","amount_minor":9900,"currency":"CNY","account_id":"wechat","category_id":"shopping","merchant":"淘宝","description":"淘宝买东西","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // Normalized before reading; with no item words the fallback category gives the
        // description 其他, the @fallback note, and no 0.25 term.
        QTest::newRow("full-width amount, fallback category named")
            << u""_s << u"１２元"_s
            << uR"([{"payload":{"type":"expense","amount_minor":1200,"currency":"CNY","account_id":"wechat","category_id":"other_expense","description":"其他","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default","@fallback"]}])"_s
            << QList<double>{0.4 + 0.1 + 0.05 + 0.05};
        // $ gives the currency USD with the amount in cents: 500.
        QTest::newRow("foreign currency")
            << u""_s << u"$5咖啡"_s
            << uR"([{"payload":{"type":"expense","amount_minor":500,"currency":"USD","account_id":"wechat","category_id":"food","description":"咖啡","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.4 + 0.1 + 0.05 + 0.05 + 0.25};
        // The period word and the 花了 clause give the first record 19:00 and a first term of 0.35;
        // the second clause has neither.
        QTest::newRow("evening hotpot and a taxi home")
            << u""_s << u"晚上和同事吃火锅花了300，打车回家50"_s
            << uR"([{"payload":{"type":"expense","amount_minor":30000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"同事吃火锅","occurred_at":"2025-03-12T19:00:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":5000,"currency":"CNY","account_id":"wechat","category_id":"transport","description":"打车回家","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.1 + 0.05 + 0.05 + 0.25, 0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // Both amounts share one clause, so the first description spans both item words while the
        // second has only its own.
        QTest::newRow("one clause, two amounts")
            << u""_s << u"咖啡15面包8"_s
            << uR"([{"payload":{"type":"expense","amount_minor":1500,"currency":"CNY","account_id":"wechat","category_id":"food","description":"咖啡面包","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":800,"currency":"CNY","account_id":"wechat","category_id":"food","description":"面包","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25, 0.2 + 0.1 + 0.05 + 0.05 + 0.25};

        // The income type changes the second term from 0.1 to 0.15 and the category to salary.
        QTest::newRow("salary")
            << u""_s << u"收到工资8000"_s
            << uR"([{"payload":{"type":"income","amount_minor":800000,"currency":"CNY","account_id":"wechat","category_id":"salary","description":"工资","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.15 + 0.05 + 0.05 + 0.25};
        // The payee receives, so it stays expense, and 收了 stays in the description.
        QTest::newRow("the landlord received the rent")
            << u""_s << u"房东收了3000房租"_s
            << uR"([{"payload":{"type":"expense","amount_minor":300000,"currency":"CNY","account_id":"wechat","category_id":"housing","description":"房东收了房租","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.1 + 0.05 + 0.05 + 0.25};

        // A transfer has no category_id key and a null description; both accounts are known.
        QTest::newRow("credit card repaid")
            << u"credit card"_s << u"还信用卡500"_s
            << uR"([{"payload":{"type":"transfer","amount_minor":50000,"currency":"CNY","account_id":"wechat","to_account_id":"credit","description":null,"occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.15 + 0.05 + 0.1};
        // 招商银行 finds the account named 招行; the unknown target leaves to_account_id null and
        // missing, and only three terms remain.
        QTest::newRow("cash out of a bank named by alias")
            << u"zhaohang"_s << u"从招商银行取了500"_s
            << uR"([{"payload":{"type":"transfer","amount_minor":50000,"currency":"CNY","account_id":"cmb","to_account_id":null,"description":"从招商银行取","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":["to_account_id"],"notes":[]}])"_s
            << QList<double>{0.35 + 0.15 + 0.05};
        // Both account words and 500 are removed, so only the movement words 从转到 remain as the
        // description.
        QTest::newRow("transfer between two named accounts")
            << u""_s << u"从支付宝转到微信500"_s
            << uR"([{"payload":{"type":"transfer","amount_minor":50000,"currency":"CNY","account_id":"alipay","to_account_id":"wechat","description":"从转到","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.15 + 0.05 + 0.1};
        // Neither account is known, and both are listed as missing.
        QTest::newRow("transfer without any account")
            << u"no default account"_s << u"转账500"_s
            << uR"([{"payload":{"type":"transfer","amount_minor":50000,"currency":"CNY","account_id":null,"to_account_id":null,"description":"账","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":["account_id","to_account_id"],"notes":[]}])"_s
            << QList<double>{0.35 + 0.15 + 0.05};

        // A refund has no category_id; refund_of_id comes last in the payload, and a found target
        // adds a final 0.1 term.
        QTest::newRow("refund of the newest equal record")
            << u"recent 5000 newest"_s << u"淘宝退款50"_s
            << uR"([{"payload":{"type":"refund","amount_minor":5000,"currency":"CNY","account_id":"wechat","description":"淘宝退款","occurred_at":"2025-03-12T14:37:00.000+08:00","refund_of_id":"r5000"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.15 + 0.05 + 0.05 + 0.1};
        // No target: refund_of_id is null and missing, and the 0.1 term is absent.
        QTest::newRow("refund, larger record newest: no target")
            << u"recent 8000 newest"_s << u"淘宝退款50"_s
            << uR"([{"payload":{"type":"refund","amount_minor":5000,"currency":"CNY","account_id":"wechat","description":"淘宝退款","occurred_at":"2025-03-12T14:37:00.000+08:00","refund_of_id":null},"missing":["refund_of_id"],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.15 + 0.05 + 0.05};
        QTest::newRow("refund, the one large enough record in its currency")
            << u"recent 8000 only"_s << u"淘宝退款50"_s
            << uR"([{"payload":{"type":"refund","amount_minor":5000,"currency":"CNY","account_id":"wechat","description":"淘宝退款","occurred_at":"2025-03-12T14:37:00.000+08:00","refund_of_id":"r8000"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.15 + 0.05 + 0.05 + 0.1};
        // 昨天 sets noon of the day before and the 0.15 day term.
        QTest::newRow("refund without recent records")
            << u""_s << u"昨天衣服退了199"_s
            << uR"([{"payload":{"type":"refund","amount_minor":19900,"currency":"CNY","account_id":"wechat","description":"衣服退","occurred_at":"2025-03-11T12:00:00.000+08:00","refund_of_id":null},"missing":["refund_of_id"],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.15 + 0.15 + 0.05};

        // Total and share in the same clause: the amount is the share and metadata.split records
        // both; no split note.
        QTest::newRow("bill and share in one clause")
            << u""_s << u"聚餐一共300我付了100"_s
            << uR"([{"payload":{"type":"expense","amount_minor":10000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"聚餐","occurred_at":"2025-03-12T14:37:00.000+08:00","metadata":{"split":{"total":30000,"share":10000}}},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.1 + 0.05 + 0.05 + 0.25};
        // The share in a later clause is merged into the bill and announced by a split note.
        QTest::newRow("share told after the bill")
            << u""_s << u"聚餐300，我付了100"_s
            << uR"([{"payload":{"type":"expense","amount_minor":10000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"聚餐","occurred_at":"2025-03-12T14:37:00.000+08:00","metadata":{"split":{"total":30000,"share":10000}}},"missing":[],"notes":["@default","@split 30000 10000"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // A share equal to the bill is still recorded as a split.
        QTest::newRow("share equal to the bill")
            << u""_s << u"聚餐300，我付了300"_s
            << uR"([{"payload":{"type":"expense","amount_minor":30000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"聚餐","occurred_at":"2025-03-12T14:37:00.000+08:00","metadata":{"split":{"total":30000,"share":30000}}},"missing":[],"notes":["@default","@split 30000 30000"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // AA with no head count halves 20000 to 10000.
        QTest::newRow("half and half")
            << u""_s << u"和朋友AA吃饭200"_s
            << uR"([{"payload":{"type":"expense","amount_minor":10000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"朋友AA吃饭","occurred_at":"2025-03-12T14:37:00.000+08:00","metadata":{"split":{"total":20000,"share":10000}}},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // 20001 minor units cannot be halved evenly, so the amount stays whole and no split
        // metadata is added.
        QTest::newRow("odd amount not halved")
            << u""_s << u"AA吃饭200.01"_s
            << uR"([{"payload":{"type":"expense","amount_minor":20001,"currency":"CNY","account_id":"wechat","category_id":"food","description":"AA吃饭","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // AA in a clause of its own, with one amount in the sentence, still splits that amount.
        QTest::newRow("half-share word in a clause of its own, one amount")
            << u""_s << u"吃饭200，AA"_s
            << uR"([{"payload":{"type":"expense","amount_minor":10000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"吃饭","occurred_at":"2025-03-12T14:37:00.000+08:00","metadata":{"split":{"total":20000,"share":10000}}},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};

        // Sentences the rules used to get wrong.
        QTest::newRow("AA applies to its own clause only")
            << u""_s << u"AA吃饭200，打车30"_s
            << uR"([{"payload":{"type":"expense","amount_minor":10000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"AA吃饭","occurred_at":"2025-03-12T14:37:00.000+08:00","metadata":{"split":{"total":20000,"share":10000}}},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":3000,"currency":"CNY","account_id":"wechat","category_id":"transport","description":"打车","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25, 0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // The AA clause has no item word, so it falls back to other_expense rather than taking the
        // taxi's transport.
        QTest::newRow("an AA clause does not borrow another clause's category")
            << u""_s << u"AA200，打车30"_s
            << uR"([{"payload":{"type":"expense","amount_minor":10000,"currency":"CNY","account_id":"wechat","category_id":"other_expense","description":"AA","occurred_at":"2025-03-12T14:37:00.000+08:00","metadata":{"split":{"total":20000,"share":10000}}},"missing":[],"notes":["@default","@fallback"]},
                    {"payload":{"type":"expense","amount_minor":3000,"currency":"CNY","account_id":"wechat","category_id":"transport","description":"打车","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.35 + 0.1 + 0.05 + 0.05, 0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // A later amount larger than the earlier one is a separate record, not a share of it.
        QTest::newRow("a later amount larger than the bill is no share")
            << u""_s << u"早餐10，我花了20买书"_s
            << uR"([{"payload":{"type":"expense","amount_minor":1000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"早餐","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":2000,"currency":"CNY","account_id":"wechat","category_id":"education","description":"买书","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25, 0.35 + 0.1 + 0.05 + 0.05 + 0.25};
        // Without the comma, 我 stays in the first description, but the amounts are still read as
        // two records.
        QTest::newRow("in one clause, too")
            << u""_s << u"早餐10我花了20买书"_s
            << uR"([{"payload":{"type":"expense","amount_minor":1000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"早餐我","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":2000,"currency":"CNY","account_id":"wechat","category_id":"education","description":"买书","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25, 0.35 + 0.1 + 0.05 + 0.05 + 0.25};
        // The USD amount is its own record with the fallback category, not a share of the CNY
        // bill.
        QTest::newRow("a share in another currency is no share")
            << u""_s << u"聚餐300，我付了$10"_s
            << uR"([{"payload":{"type":"expense","amount_minor":30000,"currency":"CNY","account_id":"wechat","category_id":"food","description":"聚餐","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":1000,"currency":"USD","account_id":"wechat","category_id":"other_expense","description":"其他","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default","@fallback"]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25, 0.4 + 0.1 + 0.05 + 0.05};
        // 买菜 has its own spending verb, so the income type does not reach it.
        QTest::newRow("the sentence's income does not reach the groceries")
            << u""_s << u"收到工资8000，然后买菜50"_s
            << uR"([{"payload":{"type":"income","amount_minor":800000,"currency":"CNY","account_id":"wechat","category_id":"salary","description":"工资","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"expense","amount_minor":5000,"currency":"CNY","account_id":"wechat","category_id":"daily","description":"买菜","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.15 + 0.05 + 0.05 + 0.25, 0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // 奖金 has no verb of its own, so it takes the income type of the first clause.
        QTest::newRow("the sentence's type reaches a clause without a spending verb")
            << u""_s << u"收到工资8000，奖金2000"_s
            << uR"([{"payload":{"type":"income","amount_minor":800000,"currency":"CNY","account_id":"wechat","category_id":"salary","description":"工资","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]},
                    {"payload":{"type":"income","amount_minor":200000,"currency":"CNY","account_id":"wechat","category_id":"bonus","description":"奖金","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":["@default"]}])"_s
            << QList<double>{0.2 + 0.15 + 0.05 + 0.05 + 0.25, 0.2 + 0.15 + 0.05 + 0.05 + 0.25};
        // The remembered account replaces the default: account cash with no @default note, and the
        // category comes from the memory entry.
        QTest::newRow("remembered merchant and account")
            << u"memory daily cash"_s << u"楼下便利店买水5"_s
            << uR"([{"payload":{"type":"expense","amount_minor":500,"currency":"CNY","account_id":"cash","category_id":"daily","merchant":"楼下便利店","description":"楼下便利店买水","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.05 + 0.25};
        // Same result as with a default account, but with one 0.05 term fewer.
        QTest::newRow("remembered account without a default account")
            << u"memory daily cash, no default account"_s << u"楼下便利店买水5"_s
            << uR"([{"payload":{"type":"expense","amount_minor":500,"currency":"CNY","account_id":"cash","category_id":"daily","merchant":"楼下便利店","description":"楼下便利店买水","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.25};
        // An account named in the sentence wins over memory and brings the 0.1 named-account term.
        QTest::newRow("a named account beats the remembered one")
            << u"memory daily cash"_s << u"楼下便利店买水5，支付宝"_s
            << uR"([{"payload":{"type":"expense","amount_minor":500,"currency":"CNY","account_id":"alipay","category_id":"daily","merchant":"楼下便利店","description":"楼下便利店买水","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.1 + 0.25};

        // With no account known, account_id is null and missing, and the account term drops out.
        QTest::newRow("no default account")
            << u"no default account"_s << u"打车30"_s
            << uR"([{"payload":{"type":"expense","amount_minor":3000,"currency":"CNY","account_id":null,"category_id":"transport","description":"打车","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":["account_id"],"notes":[]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.25};
        // Without a fallback category, both the category and the description are null.
        QTest::newRow("no fallback category")
            << u"no other category"_s << u"12元"_s
            << uR"([{"payload":{"type":"expense","amount_minor":1200,"currency":"CNY","account_id":"wechat","category_id":null,"description":null,"occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":["category_id"],"notes":["@default"]}])"_s
            << QList<double>{0.4 + 0.1 + 0.05 + 0.05};
        // 付的 with an amount closes a new record instead of starting an edit.
        QTest::newRow("weak update marker closing a new record")
            << u""_s << u"打车30，微信付的"_s
            << uR"([{"payload":{"type":"expense","amount_minor":3000,"currency":"CNY","account_id":"wechat","category_id":"transport","description":"打车","occurred_at":"2025-03-12T14:37:00.000+08:00"},"missing":[],"notes":[]}])"_s
            << QList<double>{0.2 + 0.1 + 0.05 + 0.1 + 0.25};
    }
    // Each row checks the intent, the interpreter name and the absence of result notes before any
    // candidate.
    void sentences() {
        QFETCH(QString, variant);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QList<double>, confidences);
        const InterpretContext context = contextFor(variant);
        const InterpretResult result = RuleInterpreter().interpretSync(text, context);
        const Json want = parseJson(expected);
        // A new-record sentence must not be routed to a query or an edit.
        QCOMPARE(result.intent, Intent::proposeTransactions);
        QCOMPARE(result.interpreter, kRuleInterpreterName);
        // Notes belong to the candidates here; the result itself carries none.
        QVERIFY(result.notes.isEmpty());
        // Both counts are checked against the draft count, so a table whose JSON and confidence
        // lists differ in length fails.
        QCOMPARE(result.drafts.size(), qsizetype(want.size()));
        QCOMPARE(result.drafts.size(), confidences.size());
        for (qsizetype i = 0; i < result.drafts.size(); ++i) {
            const DraftCandidate& got = result.drafts[i];
            const Json& w = want[size_t(i)];
            // Compared as dumped text, so key order and null values must match as well.
            QCOMPARE(dump(got.payload), dump(w["payload"]));
            QCOMPARE(got.missing, textsOf(w["missing"]));
            QCOMPARE(got.notes, notesOf(w["notes"]));
            // Exactly the double the additions give in their order, not merely close to it.
            QVERIFY2(got.confidence == confidences[i],
                     qPrintable(exact(got.confidence) + u" != "_s + exact(confidences[i])));
        }
    }

    // Both sentences use the default context, whose default account the lunch draws on.
    void confidenceSumsStayOnTheirSideOfTheModelThreshold() {
        // The hybrid interpreter asks the model below 0.8: the lunch is just below, the taxi exactly at it.
        const InterpretContext context = test::defaultContext();
        const RuleInterpreter rules;
        const InterpretResult lunch = rules.interpretSync(u"午饭花了28"_s, context);
        QCOMPARE(lunch.drafts.size(), 1);
        QVERIFY(lunch.drafts.first().confidence < 0.8);
        // 0.35 + 0.1 + 0.05 + 0.05 + 0.25 added left to right gives this double, one step below
        // 0.8.
        QVERIFY2(lunch.drafts.first().confidence == 0.7999999999999999,
                 qPrintable(exact(lunch.drafts.first().confidence)));
        const InterpretResult taxi = rules.interpretSync(u"昨天打车36，微信付的"_s, context);
        QCOMPARE(taxi.drafts.size(), 1);
        // A named day and a named account raise the taxi to at least 0.8.
        QVERIFY(taxi.drafts.first().confidence >= 0.8);
    }

    // Each row expects exactly one candidate, whose confidence is compared exactly.
    void confidenceIsClamped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("confidence");
        // Explicit amount, day named, account named, category found: 1.0 and 1.05 before the clamp.
        QTest::newRow("expense") << u"昨天午饭¥28，支付宝"_s << 0.98;
        QTest::newRow("income") << u"昨天收到工资¥8000，支付宝"_s << 0.98;
        // A full refund stays below it.
        QTest::newRow("refund") << u"昨天淘宝退款¥50，支付宝"_s << 0.4 + 0.15 + 0.15 + 0.1 + 0.1;
    }
    void confidenceIsClamped() {
        QFETCH(QString, text);
        QFETCH(double, confidence);
        // The recent record gives the refund of ¥50 a target on the day before, so its sum
        // includes the 0.1 target term.
        InterpretContext context = test::defaultContext();
        context.recent = {{u"r1"_s, 5000, u"CNY"_s, u"2025-03-11"_s, std::nullopt, std::nullopt}};
        const InterpretResult r = RuleInterpreter().interpretSync(text, context);
        QCOMPARE(r.drafts.size(), 1);
        QVERIFY2(r.drafts.first().confidence == confidence, qPrintable(exact(r.drafts.first().confidence)));
    }

    // The lunch sentence yields one draft in the default context, enough to check every top-level
    // key.
    void resultJson() {
        const InterpretResult r = RuleInterpreter().interpretSync(u"午饭花了28"_s, test::defaultContext());
        const Json j = r.toJson();
        QCOMPARE(fromStd(j["intent"].get<std::string>()), u"proposeTransactions"_s);
        QCOMPARE(fromStd(j["interpreter"].get<std::string>()), u"rule"_s);
        // Rules alone name no model, so model_used is null rather than absent.
        QVERIFY(j["model_used"].is_null());
        QCOMPARE(j["requires_confirmation"].get<bool>(), true);
        // Empty notes and an absent query are left out of the JSON entirely.
        QVERIFY(!j.contains("notes"));
        QVERIFY(!j.contains("query"));
        QCOMPARE(j["drafts"].size(), size_t(1));
        // The amount must serialize as an integer, not a floating-point number.
        QVERIFY(j["drafts"][0]["payload"][payload_key::amountMinor].is_number_integer());
    }

    // No amount at all, or a number that is not money, must give the same result as an empty chat.
    void emptyOrAmountlessIsChat_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << u"   "_s;
        QTest::newRow("ideographic blanks") << u"\u3000\u3000"_s;
        QTest::newRow("no amount") << u"今天天气不错"_s;
        // 三个人 is a head count, not an amount.
        QTest::newRow("count, not money") << u"三个人吃饭"_s;
    }
    void emptyOrAmountlessIsChat() {
        QFETCH(QString, text);
        const InterpretResult r = RuleInterpreter().interpretSync(text, test::defaultContext());
        QCOMPARE(r.intent, Intent::chat);
        QVERIFY(r.drafts.isEmpty());
        // Equality with emptyChat's JSON also checks that no draft, query or note sneaks in.
        QCOMPARE(dump(r.toJson()), dump(InterpretResult::emptyChat().toJson()));
    }

    // Which road interpretSync takes. The spy stands in for the question-and-edit road.
    void road_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("answerQuery");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("intent");
        // The recorded text has no outer blanks: normalization runs before any hook is called.
        QTest::newRow("void word") << u" 刚才那笔删掉 "_s << false << QStringList{u"void:刚才那笔删掉"_s}
                                   << int(Intent::proposeVoid);
        // The void word is checked before the update marker, so 改成30 with 不算了 is a void.
        QTest::newRow("void before update")
            << u"改成30，不算了"_s << false << QStringList{u"void:改成30，不算了"_s} << int(Intent::proposeVoid);
        QTest::newRow("strong update marker")
            << u"那笔改成30"_s << false << QStringList{u"update:那笔改成30"_s} << int(Intent::proposeUpdate);
        // A weak marker goes to update when a recency word is present.
        QTest::newRow("weak marker with a recency word")
            << u"刚才那笔是用支付宝付的"_s << false << QStringList{u"update:刚才那笔是用支付宝付的"_s}
            << int(Intent::proposeUpdate);
        // Without an amount the weak marker alone also goes to update.
        QTest::newRow("weak marker without an amount")
            << u"是用支付宝付的"_s << false << QStringList{u"update:是用支付宝付的"_s} << int(Intent::proposeUpdate);
        // With an amount and no recency word the sentence passes on to isQuery and then becomes
        // new records.
        QTest::newRow("weak marker with an amount: a new record")
            << u"打车30，微信付的"_s << false << QStringList{u"isQuery:打车30，微信付的"_s}
            << int(Intent::proposeTransactions);
        // The weak marker decides as soon as it is there, even beside a strong one.
        QTest::newRow("weak and strong markers, an amount, no recency word")
            << u"付的改成30"_s << false << QStringList{u"isQuery:付的改成30"_s} << int(Intent::proposeTransactions);
        // A strong marker goes to update even with an amount.
        QTest::newRow("strong marker alone with an amount")
            << u"金额改成30"_s << false << QStringList{u"update:金额改成30"_s} << int(Intent::proposeUpdate);
        // isQuery is asked first; only a yes calls query.
        QTest::newRow("question") << u"这个月花了多少"_s << true
                                  << QStringList{u"isQuery:这个月花了多少"_s, u"query:这个月花了多少"_s}
                                  << int(Intent::query);
        QTest::newRow("not a question: transactions")
            << u"午饭28"_s << false << QStringList{u"isQuery:午饭28"_s} << int(Intent::proposeTransactions);
        // The full-width 30 is already ASCII when the update hook sees the text.
        QTest::newRow("normalized before the roads")
            << u"那笔改成３０"_s << false << QStringList{u"update:那笔改成30"_s} << int(Intent::proposeUpdate);
        // Blank input stops before any hook, even when isQuery would say yes.
        QTest::newRow("empty takes no road") << u" "_s << true << QStringList{} << int(Intent::chat);
    }
    void road() {
        QFETCH(QString, text);
        QFETCH(bool, answerQuery);
        QFETCH(QStringList, calls);
        QFETCH(int, intent);
        RoadSpy spy;
        spy.answerQuery = answerQuery;
        // Runs the overridden hooks through the base class's interpretSync.
        const InterpretResult r = spy.interpretSync(text, test::defaultContext());
        QCOMPARE(spy.calls, calls);
        QCOMPARE(int(r.intent), intent);
    }

    // The default context has no recent records, so the edits find nothing to point at and carry
    // no drafts.
    void editsAndQuestionsAreNotNewRecords() {
        // Sentences about earlier records are proposals about them, never new transactions; with no recent record
        // to point at they carry no candidate.
        const RuleInterpreter rules;
        for (const QString& text : {u"把35那笔改成53"_s, u"刚才那笔删掉"_s, u"那笔是用支付宝付的"_s}) {
            const InterpretResult r = rules.interpretSync(text, test::defaultContext());
            QVERIFY2(r.intent == Intent::proposeUpdate || r.intent == Intent::proposeVoid, qPrintable(text));
            QVERIFY(r.drafts.isEmpty());
        }
    }

    // Called without dispatch, the edit sentence is read as two new records, 35 and 53, which
    // interpretSync keeps it from producing.
    void parseTransactionsDirectly() {
        // The road of new records alone, on a normalized text, without the dispatch.
        const QList<DraftCandidate> c = RuleInterpreter::parseTransactions(u"把35那笔改成53"_s, test::defaultContext());
        QCOMPARE(c.size(), 2);
        QCOMPARE(c[0].payload[payload_key::amountMinor].get<qint64>(), 3500);
        QCOMPARE(c[1].payload[payload_key::amountMinor].get<qint64>(), 5300);
        // Empty text gives no candidates.
        QVERIFY(RuleInterpreter::parseTransactions(QString(), test::defaultContext()).isEmpty());
    }
};

// The second suite is run by its own GUI-less main, like the first.
QTEST_GUILESS_MAIN(TestRuleInterpreter)
#include "tst_rule_interpreter.moc"
