/*
 * Runs the matcher over fixed notifications and checks every field of the resulting Extraction. It
 * also covers the order of user templates before the built-ins, how a template picks its
 * direction, ECMAScript pattern behaviour, reading, refusing and writing template JSON, and
 * fingerprints. The notification helper fixes the posting time, so keyless fingerprints fall in
 * one known minute. Each data-driven slot pairs a _data function that adds rows with a body that
 * fetches them by column name, so the names and types of both must agree.
 */
#include "notification_templates/extraction.h"
#include "notification_templates/notification_event.h"
#include "notification_templates/notification_template.h"
#include "notification_templates/template_matcher.h"

#include "common/errors.h"
#include "common/json.h"

#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// The package ids the built-in WeChat and Alipay templates are limited to; any other package skips
// those four templates.
const QString kWechat = u"com.tencent.mm"_s;
const QString kAlipay = u"com.eg.android.AlipayGphone"_s;
// 2024-05-01T04:30:00Z, minute 28575630 since the epoch.
constexpr qint64 kPostedAt = 1714537800000;

// Without a title, a built-in title pattern can only match inside the text. The key and posting
// time have defaults, so most tests get the minute-and-hash fingerprint.
NotificationEvent notification(const QString& package, const QString& title, const QString& text,
                               std::optional<QString> key = std::nullopt, qint64 postedAtMs = kPostedAt) {
    NotificationEvent e;
    e.package = package;
    // A null title stands for a notification without one.
    e.title = title.isNull() ? std::nullopt : std::optional<QString>(title);
    e.text = text;
    e.postedAtMs = postedAtMs;
    e.key = std::move(key);
    return e;
}

// An absent value and an empty string both come out as QString() here, so callers check has_value
// separately.
QString orEmpty(const std::optional<QString>& s) {
    return s.value_or(QString());
}

} // namespace

class TestNotificationTemplates : public QObject {
    Q_OBJECT
private slots:
    // Pins the try order: a template inserted before wechat_pay or after generic would change
    // which one wins.
    void builtinTemplatesInOrder() {
        QStringList ids;
        for (const NotificationTemplate& t : builtinTemplates()) {
            ids << t.id();
        }
        QCOMPARE(ids, (QStringList{kWechatPayTemplateId.toString(), kWechatIncomeTemplateId.toString(),
                                   kAlipayPayTemplateId.toString(), kAlipayIncomeTemplateId.toString(),
                                   kBankGenericTemplateId.toString(), kGenericTemplateId.toString()}));
        // The matcher without user templates holds exactly the built-in ones.
        QCOMPARE(TemplateMatcher().templates().size(), 6);
    }

    // Each row is one notification passed through a matcher with only built-ins. Null title,
    // direction, merchant and hint mean absent. Amount 0 and confidence 0.0 go with template id
    // none.
    void builtinExtraction_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("title"); // null: no title
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("templateId");
        QTest::addColumn<QString>("direction"); // null: none
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("merchant"); // null: none
        QTest::addColumn<QString>("hint");     // null: none
        QTest::addColumn<double>("confidence");

        const QString none;
        const QString expense = kDirectionExpense.toString();
        const QString income = kDirectionIncome.toString();
        // The merchant group of wechat_pay stops at the next comma or blank; 28.00 becomes 2800.
        QTest::newRow("wechat pay with merchant")
            << kWechat << u"微信支付"_s << u"已支付¥28.00，商户：瑞幸咖啡"_s << u"wechat_pay"_s << expense
            << qint64(2800) << u"瑞幸咖啡"_s << u"微信"_s << 0.9;
        // The thousands branch of the pattern takes the whole 1,234.50, and minor() strips the
        // comma, giving 123450.
        QTest::newRow("wechat pay with thousands")
            << kWechat << u"微信支付"_s << u"已支付¥1,234.50，商户：瑞幸咖啡"_s << u"wechat_pay"_s << expense
            << qint64(123450) << u"瑞幸咖啡"_s << u"微信"_s << 0.9;
        // wechat_pay needs a pay word, so wechat_income reads this text and 0.01 gives 1. 朋友到店
        // follows no lead word and no colon, so there is no merchant.
        QTest::newRow("wechat income") << kWechat << u"微信支付"_s << u"微信支付收款 0.01元(朋友到店)"_s
                                       << u"wechat_income"_s << income << qint64(1) << none << u"微信"_s << 0.85;
        // The title is absent, yet 收款到账 in the text satisfies the title pattern.
        QTest::newRow("wechat title pattern found in the text")
            << kWechat << none << u"收款到账 ¥66.00"_s << u"wechat_income"_s << income << qint64(6600) << none
            << u"微信"_s << 0.85;
        // 已支付¥5.00 holds none of the WeChat title words, so both WeChat templates are skipped.
        // generic reads it and takes 微信 from the package table.
        QTest::newRow("wechat without title falls to generic") << kWechat << none << u"已支付¥5.00"_s << u"generic"_s
                                                               << expense << qint64(500) << none << u"微信"_s << 0.5;
        // The second branch of alipay_pay matches at the start of the text, so amount stays unset
        // and amount2 gives 58.00.
        QTest::newRow("alipay amount2") << kAlipay << u"支付宝"_s << u"你有一笔 58.00 元的消费"_s << u"alipay_pay"_s
                                        << expense << qint64(5800) << none << u"支付宝"_s << 0.9;
        // alipay_pay has no title pattern, so the title 交易提醒 plays no part; 付款 leads and the
        // merchant group takes 美团外卖.
        QTest::newRow("alipay pay with merchant")
            << kAlipay << u"交易提醒"_s << u"付款成功 ¥35.50，商户：美团外卖"_s << u"alipay_pay"_s << expense
            << qint64(3550) << u"美团外卖"_s << u"支付宝"_s << 0.9;
        // There is no pay verb, so alipay_pay fails and alipay_income reads the amount after 收款.
        QTest::newRow("alipay income") << kAlipay << u"支付宝"_s << u"你已成功收款 100.00 元"_s << u"alipay_income"_s
                                       << income << qint64(10000) << none << u"支付宝"_s << 0.85;
        // "支付宝" in the text names the app; it is no payment verb.
        QTest::newRow("alipay income naming the app")
            << kAlipay << u"支付宝"_s << u"支付宝成功收款100.00元"_s << u"alipay_income"_s << income << qint64(10000)
            << none << u"支付宝"_s << 0.85;
        // 银行 in the title opens bank_generic and dir 转出 gives expense. The package is not in the
        // table, so the hint stays absent.
        QTest::newRow("bank transfer out is an expense")
            << u"com.example.bank"_s << u"银行通知"_s << u"您尾号1234的储蓄卡转出1,000.00元"_s << u"bank_generic"_s
            << expense << qint64(100000) << none << none << 0.75;
        // 人民币 between 消费 and 88.00 fits within the twelve non-digit characters allowed. cmb.pb is
        // in the table, so the hint is 招行.
        QTest::newRow("listed bank spending")
            << u"cmb.pb"_s << u"招商银行"_s << u"您账户1234于05月01日消费人民币88.00元"_s << u"bank_generic"_s
            << expense << qint64(8800) << none << u"招行"_s << 0.75;
        // 入账 gives income. 工资 and a blank sit between it and 12,345.67, which becomes 1234567.
        QTest::newRow("listed bank income")
            << u"com.icbc"_s << u"工商银行"_s << u"您尾号5678卡入账工资 12,345.67元"_s << u"bank_generic"_s << income
            << qint64(1234567) << none << u"工行"_s << 0.75;
        // 付款 gives a direction, but 28 has no yuan sign or 元, so generic gives up and no template
        // remains.
        QTest::newRow("generic needs a money sign")
            << u"com.other"_s << none << u"付款 28"_s << u"none"_s << none << qint64(0) << none << none << 0.0;
        QTest::newRow("generic with 元") << u"com.other"_s << none << u"付款 28 元"_s << u"generic"_s << expense
                                         << qint64(2800) << none << none << 0.5;
        // 支付 alone is in no keyword list, so generic stops before it looks for an amount.
        QTest::newRow("支付 alone is no expense word")
            << u"com.other"_s << none << u"支付 28 元"_s << u"none"_s << none << qint64(0) << none << none << 0.0;
        // The amount pattern accepts RMB as a prefix, but only ¥, ￥ or 元 count as the money sign.
        QTest::newRow("RMB alone is no money sign")
            << u"com.other"_s << none << u"支出 RMB 50"_s << u"none"_s << none << qint64(0) << none << none << 0.0;
        // With both kinds of word, expense wins over income.
        QTest::newRow("income and expense words make an expense")
            << u"com.other"_s << none << u"已付款¥12.00，对方已收款"_s << u"generic"_s << expense << qint64(1200)
            << none << none << 0.5;
        // 提现 is a transfer word, which beats 到账.
        QTest::newRow("transfer word wins") << u"com.other"_s << none << u"提现 ¥300.00 已到账"_s << u"generic"_s
                                            << kDirectionTransfer.toString() << qint64(30000) << none << none << 0.5;
        // 积分 would ignore the text, but 消费 prevents that. No WeChat pattern fits, so generic reads
        // 30 元.
        QTest::newRow("marketing word beside an expense word")
            << kWechat << u"微信支付"_s << u"消费 30 元，获得积分 3"_s << u"generic"_s << expense << qint64(3000)
            << none << u"微信"_s << 0.5;
        // There is no lead word, so the leading-name rule takes 星巴克 before the full-width colon.
        QTest::newRow("leading name before a colon")
            << u"com.other"_s << none << u"星巴克：付款 ¥36.00"_s << u"generic"_s << expense << qint64(3600)
            << u"星巴克"_s << none << 0.5;
        QTest::newRow("unlisted package without match keeps no hint")
            << u"com.other"_s << u"提醒"_s << u"今天天气不错"_s << u"none"_s << none << qint64(0) << none << none
            << 0.0;
        // The text is not ignored and no template yields an amount, yet the listed package still
        // supplies 美团 in the unmatched result.
        QTest::newRow("listed package without match keeps its hint")
            << u"com.sankuai.meituan"_s << u"美团"_s << u"您的外卖已送达"_s << u"none"_s << none << qint64(0) << none
            << u"美团"_s << 0.0;
        // Both wechat_pay and generic find the number, but minor() cannot turn it into minor
        // units. Each is passed over, and the result is none with the package hint.
        QTest::newRow("amount too large for minor units")
            << kWechat << u"微信支付"_s << u"已支付¥99999999999999999999.00"_s << u"none"_s << none << qint64(0) << none
            << u"微信"_s << 0.0;
    }
    // Presence and value of each optional field are compared separately. Every row expects
    // kExtractionCurrency and a result that is not ignored.
    void builtinExtraction() {
        QFETCH(QString, package);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, templateId);
        QFETCH(QString, direction);
        QFETCH(qint64, amount);
        QFETCH(QString, merchant);
        QFETCH(QString, hint);
        QFETCH(double, confidence);

        const Extraction e = TemplateMatcher().extract(notification(package, title, text));
        QCOMPARE(e.template_, templateId);
        QCOMPARE(e.direction.has_value(), !direction.isNull());
        QCOMPARE(orEmpty(e.direction), direction);
        QCOMPARE(e.amountMinor, amount);
        QCOMPARE(e.currency, kExtractionCurrency.toString());
        QCOMPARE(e.merchant.has_value(), !merchant.isNull());
        QCOMPARE(orEmpty(e.merchant), merchant);
        QCOMPARE(e.accountHint.has_value(), !hint.isNull());
        QCOMPARE(orEmpty(e.accountHint), hint);
        QCOMPARE(e.confidence, confidence);
        QVERIFY(!e.ignored);
    }

    // Every row holds a marketing word and, after app names are cut, no expense or income word.
    void ignoredTexts_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("coupon") << QString() << u"您有一张优惠券待领取"_s;
        QTest::newRow("verification code") << u"招商银行"_s << u"您的验证码是 123456，5分钟内有效"_s;
        // The ¥1,200.00 amount does not matter, because ignoring is decided before any template
        // runs.
        QTest::newRow("repayment reminder") << u"信用卡"_s << u"还款提醒：本期账单 ¥1,200.00 将于 5 日到期"_s;
        // 收款 inside the app name 微信收款 is removed before the test, so it names no income.
        QTest::newRow("app name is not an income word") << u"微信收款"_s << u"限时活动，点击领取"_s;
    }
    // Key k9 gives a key-based fingerprint even for an ignored result. No account word is set,
    // although the WeChat package is listed.
    void ignoredTexts() {
        QFETCH(QString, title);
        QFETCH(QString, text);
        const Extraction e = TemplateMatcher().extract(notification(kWechat, title, text, u"k9"_s));
        QCOMPARE(e.template_, kIgnoredTemplateId.toString());
        QVERIFY(e.ignored);
        QCOMPARE(e.confidence, 1.0);
        QVERIFY(!e.direction);
        QCOMPARE(e.amountMinor, 0);
        QVERIFY(!e.merchant);
        QVERIFY(!e.accountHint);
        QCOMPARE(e.fingerprint, u"notif:com.tencent.mm:k9"_s);
        QVERIFY(e.fingerprintFromKey);
    }

    // mine fixes no direction and has no dir group, so the joined text decides. The title 微信支付 is
    // cut as an app name, and 已支付 gives expense. The matcher holds one user template plus six
    // built-ins.
    void userTemplateComesFirst() {
        const NotificationTemplate mine =
            NotificationTemplate::fromJson(parseJson(uR"j({"id":"my_wechat","packages":["com.tencent.mm"],
                 "text_re":"已支付¥(?<amount>[\\d.]+)，商户：(?<merchant>\\S+)",
                 "account_hint":"零钱","confidence":0.95})j"_s));
        const TemplateMatcher matcher({mine});
        QCOMPARE(matcher.templates().size(), 7);
        const Extraction e = matcher.extract(notification(kWechat, u"微信支付"_s, u"已支付¥28.00，商户：瑞幸咖啡"_s));
        QCOMPARE(e.template_, u"my_wechat"_s);
        QCOMPARE(orEmpty(e.direction), kDirectionExpense.toString()); // decided from the text
        QCOMPARE(e.amountMinor, 2800);
        QCOMPARE(orEmpty(e.merchant), u"瑞幸咖啡"_s);
        QCOMPARE(orEmpty(e.accountHint), u"零钱"_s);
        QCOMPARE(e.confidence, 0.95);

        // For another package the user template does not apply and the built-in one reads the text.
        const Extraction other = matcher.extract(notification(kAlipay, u"支付宝"_s, u"已支付¥28.00，商户：瑞幸咖啡"_s));
        // alipay_pay reads it because 支付 in 已支付 is not followed by 宝.
        QCOMPARE(other.template_, kAlipayPayTemplateId.toString());
    }

    void userTemplateWithoutAmountIsPassedOver() {
        // No "amount" group: the template matches but cannot give an amount, so the next one is tried.
        const TemplateMatcher matcher(
            {NotificationTemplate(u"no_amount"_s, {kWechat}, std::nullopt, u"已支付"_s, u"income"_s)});
        const Extraction e = matcher.extract(notification(kWechat, u"微信支付"_s, u"已支付¥28.00，商户：瑞幸咖啡"_s));
        QCOMPARE(e.template_, kWechatPayTemplateId.toString());
        // The user template's income direction never applies, because that template was passed
        // over.
        QCOMPARE(orEmpty(e.direction), kDirectionExpense.toString());
    }

    // Pattern (?<dir>\S+) (?<amount>...) with an optional fixed direction. A fixed direction beats
    // the dir group. A dir word outside both lists falls back to the joined text, where 已到账 gives
    // income.
    void userTemplateDirectionAndDirGroup_data() {
        QTest::addColumn<QString>("direction"); // null: none
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("template direction wins") << u"transfer"_s << u"入账 50.00"_s << u"transfer"_s;
        QTest::newRow("dir group income") << QString() << u"入账 50.00"_s << u"income"_s;
        QTest::newRow("dir group expense") << QString() << u"转出 50.00"_s << u"expense"_s;
        QTest::newRow("dir group neutral, text decides") << QString() << u"变动 50.00 已到账"_s << u"income"_s;
    }
    void userTemplateDirectionAndDirGroup() {
        QFETCH(QString, direction);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const NotificationTemplate t(u"bank"_s, {u"com.mybank"_s}, std::nullopt,
                                     u"(?<dir>\\S+) (?<amount>\\d+\\.\\d{2})"_s,
                                     direction.isNull() ? std::nullopt : std::optional<QString>(direction));
        // com.mybank is not in the table and there is no title, so the user template is tried
        // before bank_generic and generic.
        const Extraction e = TemplateMatcher({t}).extract(notification(u"com.mybank"_s, QString(), text));
        QCOMPARE(e.template_, u"bank"_s);
        QCOMPARE(e.amountMinor, 5000);
        QCOMPARE(orEmpty(e.direction), expected);
        QCOMPARE(e.confidence, kDefaultTemplateConfidence);
    }

    void userTemplateUsesEcmaEscapes() {
        // \uXXXX is one code unit (已支付) and \s takes the ideographic space, as in ECMAScript.
        const NotificationTemplate t = NotificationTemplate::fromJson(
            parseJson(uR"j({"id":"escaped","text_re":"\\u5DF2\\u652F\\u4ED8\\s(?<amount>\\d+\\.\\d{2})$"})j"_s));
        const Extraction e =
            TemplateMatcher({t}).extract(notification(u"com.any"_s, QString(), u"已支付\u300012.30"_s));
        QCOMPARE(e.template_, u"escaped"_s);
        QCOMPARE(e.amountMinor, 1230);
        // $ is the end of the text only, never before a final line break.
        const Extraction trailing =
            TemplateMatcher({t}).extract(notification(u"com.any"_s, QString(), u"已支付\u300012.30\n"_s));
        // Once $ fails, the built-ins run. generic finds 已支付, but 12.30 has no yuan sign or 元, so
        // the result is none.
        QCOMPARE(trailing.template_, kNoTemplateId.toString());
    }

    void userGenericTemplateTakesTheHeuristicPath() {
        // Its own direction and confidence are not used: the text decides, with the generic confidence.
        const NotificationTemplate t(u"generic"_s, {u"com.x"_s}, std::nullopt, u"(?<amount>\\d+)"_s, u"income"_s,
                                     u"现金"_s, 0.99);
        const Extraction e = TemplateMatcher({t}).extract(notification(u"com.x"_s, QString(), u"付款 28 元"_s));
        QCOMPARE(e.template_, kGenericTemplateId.toString());
        QCOMPARE(orEmpty(e.direction), kDirectionExpense.toString());
        QCOMPARE(e.amountMinor, 2800);
        QCOMPARE(e.confidence, 0.5);
        // com.x is not in the package table, and the template's 现金 is not consulted on this path.
        QVERIFY(!e.accountHint);
    }

    // Each pattern must be refused both as text_re and as title_re, since both are compiled when a
    // template is built.
    void badPatternIsRefused_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("unclosed group") << u"(?<amount>\\d+"_s;
        QTest::newRow("lone bracket") << u"["_s;
        QTest::newRow("nothing to repeat") << u"*已支付"_s;
        QTest::newRow("repeated group name") << u"(?<amount>\\d)(?<amount>\\d)"_s;
    }
    void badPatternIsRefused() {
        QFETCH(QString, pattern);
        Json bad = Json::object();
        bad["id"] = "broken";
        bad["text_re"] = toStd(pattern);
        QVERIFY_THROWS_EXCEPTION(FormatError, NotificationTemplate::fromJson(bad));
        Json badTitle = Json::object();
        badTitle["id"] = "broken_title";
        badTitle["title_re"] = toStd(pattern);
        badTitle["text_re"] = "(?<amount>\\d+)";
        QVERIFY_THROWS_EXCEPTION(FormatError, NotificationTemplate::fromJson(badTitle));

        // The templates around a bad one still read and work.
        Json list = Json::array();
        list.push_back(bad);
        list.push_back(parseJson(uR"j({"id":"mine","text_re":"扣费(?<amount>\\d+)"})j"_s));
        list.push_back(badTitle);
        // bad and badTitle are dropped, and mine keeps its place between them.
        const QList<NotificationTemplate> read = readUserTemplates(list);
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().id(), u"mine"_s);
        // mine has no packages and no title pattern, so it applies to com.any; 12 becomes 1200.
        const Extraction e = TemplateMatcher(read).extract(notification(u"com.any"_s, QString(), u"扣费12"_s));
        QCOMPARE(e.template_, u"mine"_s);
        QCOMPARE(e.amountMinor, 1200);
    }

    void readUserTemplatesSkipsWhatDoesNotRead() {
        // Hand edits: a number, no text pattern, no id, a pattern that is not a text, an id that is not a text.
        const QList<Json> maps{parseJson(u"42"_s),
                               parseJson(uR"j({"id":"a","text_re":"x"})j"_s),
                               parseJson(uR"j({"id":"b"})j"_s),
                               parseJson(uR"j({"text_re":"(?<amount>\\d+)"})j"_s),
                               parseJson(uR"j({"id":"n","text_re":5})j"_s),
                               parseJson(uR"j({"id":7,"text_re":"z"})j"_s),
                               parseJson(uR"j({"id":"c","text_re":"y"})j"_s)};
        // Only a and c survive; the other five entries have a missing key or a mistyped value.
        const QList<NotificationTemplate> read = readUserTemplates(maps);
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0].id(), u"a"_s);
        QCOMPARE(read[1].id(), u"c"_s);
        // This overload takes the list itself: a single object is not an array, so it gives the
        // empty list rather than one template.
        QVERIFY(readUserTemplates(parseJson(uR"j({"id":"a","text_re":"x"})j"_s)).isEmpty());
    }

    // Each row has a missing key or a value of the wrong JSON type and must raise TypeError. The
    // pattern x compiles, so FormatError cannot be the cause.
    void templateJsonTypeErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("not an object") << uR"j(["id"])j"_s;
        QTest::newRow("id missing") << uR"j({"text_re":"x"})j"_s;
        QTest::newRow("id a number") << uR"j({"id":1,"text_re":"x"})j"_s;
        QTest::newRow("text_re missing") << uR"j({"id":"a"})j"_s;
        QTest::newRow("text_re null") << uR"j({"id":"a","text_re":null})j"_s;
        QTest::newRow("packages a text") << uR"j({"id":"a","text_re":"x","packages":"com.x"})j"_s;
        QTest::newRow("packages with a number") << uR"j({"id":"a","text_re":"x","packages":["com.x",2]})j"_s;
        QTest::newRow("title_re a number") << uR"j({"id":"a","text_re":"x","title_re":3})j"_s;
        QTest::newRow("direction a list") << uR"j({"id":"a","text_re":"x","direction":["expense"]})j"_s;
        QTest::newRow("account_hint a boolean") << uR"j({"id":"a","text_re":"x","account_hint":true})j"_s;
        QTest::newRow("confidence a text") << uR"j({"id":"a","text_re":"x","confidence":"0.9"})j"_s;
    }
    void templateJsonTypeErrors() {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(TypeError, NotificationTemplate::fromJson(parseJson(json)));
    }

    // Keys arrive out of order, with an integer confidence and a repeated package. The written
    // form has the fixed key order, b.pkg once in its first place, title_re null and confidence
    // 1.0 as a real. Reading that back and writing again must give the same text.
    void templateJsonRoundTrip() {
        const NotificationTemplate t = NotificationTemplate::fromJson(parseJson(
            uR"j({"confidence":1,"packages":["b.pkg","a.pkg","b.pkg"],"id":"mine","text_re":"(?<amount>\\d+)元",
                 "title_re":null})j"_s));
        QCOMPARE(t.packages(), (QStringList{u"b.pkg"_s, u"a.pkg"_s}));
        QVERIFY(!t.titleRe());
        const Json written = t.toJson();
        QCOMPARE(dumpJson(written), uR"j({"id":"mine","packages":["b.pkg","a.pkg"],"title_re":null,)j"_s
                                    uR"j("text_re":"(?<amount>\\d+)元","direction":null,"account_hint":null,)j"_s
                                    uR"j("confidence":1.0})j"_s);
        QVERIFY(written["confidence"].is_number_float());
        const NotificationTemplate again = NotificationTemplate::fromJson(written);
        QCOMPARE(dumpJson(again.toJson()), dumpJson(written));

        // Defaults of the optional keys.
        const NotificationTemplate bare = NotificationTemplate::fromJson(parseJson(uR"j({"id":"x","text_re":"."})j"_s));
        QVERIFY(bare.packages().isEmpty());
        QVERIFY(!bare.direction());
        QVERIFY(!bare.accountHint());
        QCOMPARE(bare.confidence(), kDefaultTemplateConfidence);

        // The stored pattern is the source text, not its translation for the engine.
        const NotificationTemplate escaped(u"e"_s, {}, u"\\s"_s, u"\\u5348$"_s);
        QCOMPARE(escaped.titleReSource(), std::optional<QString>(u"\\s"_s));
        QCOMPARE(escaped.textReSource(), u"\\u5348$"_s);
        QCOMPARE(fromStd(escaped.toJson()["text_re"].get<std::string>()), u"\\u5348$"_s);
    }

    // A key containing separators is used verbatim after notif:<package>:.
    void fingerprintFromKey() {
        const TemplateMatcher matcher;
        const Extraction e =
            matcher.extract(notification(kWechat, u"微信支付"_s, u"已支付¥28.00"_s, u"0|com.tencent.mm|7"_s));
        QCOMPARE(e.fingerprint, u"notif:com.tencent.mm:0|com.tencent.mm|7"_s);
        QVERIFY(e.fingerprintFromKey);
        // An empty key counts as no key.
        const Extraction empty = matcher.extract(notification(kWechat, u"微信支付"_s, u"已支付¥28.00"_s, u""_s));
        QVERIFY(!empty.fingerprintFromKey);
        // The empty key falls back to the minute of kPostedAt, followed by the text hash.
        QVERIFY(empty.fingerprint.startsWith(u"notif:com.tencent.mm:28575630:"_s));
    }

    void fingerprintWithoutKeyIsStable() {
        // Fingerprints are stored and compared across runs, so the exact value is fixed.
        const QString text = u"已支付¥28.00，商户：瑞幸咖啡"_s;
        const Extraction e = TemplateMatcher().extract(notification(kWechat, u"微信支付"_s, text));
        // The last number is notificationTextHash of the text alone, in decimal. A change to the
        // hash, the prefix or the separators breaks this comparison.
        QCOMPARE(e.fingerprint, u"notif:com.tencent.mm:28575630:7423741568293372203"_s);
        QVERIFY(!e.fingerprintFromKey);
    }

    void textHashVectors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("hash");
        // Published FNV-1a 64-bit test vectors (Fowler/Noll/Vo, "FNV test vectors").
        QTest::newRow("empty") << QString() << quint64(0xcbf29ce484222325ULL);
        QTest::newRow("a") << u"a"_s << quint64(0xaf63dc4c8601ec8cULL);
        QTest::newRow("foobar") << u"foobar"_s << quint64(0x85944171f73967e8ULL);
    }
    // An empty text must return the offset basis unchanged.
    void textHashVectors() {
        QFETCH(QString, text);
        QFETCH(quint64, hash);
        QCOMPARE(notificationTextHash(text), hash);
    }

    // 60000 and 119999 ms both divide to minute 1, and 120000 ms is minute 2. Texts differing in
    // one digit hash differently. With no key, every fingerprint is minute plus hash.
    void fingerprintMinutes_data() {
        QTest::addColumn<qint64>("firstMs");
        QTest::addColumn<qint64>("secondMs");
        QTest::addColumn<QString>("secondText");
        QTest::addColumn<bool>("same");
        QTest::newRow("same minute, same text") << qint64(60000) << qint64(119999) << u"已支付¥1.00"_s << true;
        QTest::newRow("next minute") << qint64(119999) << qint64(120000) << u"已支付¥1.00"_s << false;
        QTest::newRow("same minute, other text") << qint64(60000) << qint64(60000) << u"已支付¥1.01"_s << false;
    }
    void fingerprintMinutes() {
        QFETCH(qint64, firstMs);
        QFETCH(qint64, secondMs);
        QFETCH(QString, secondText);
        QFETCH(bool, same);
        const TemplateMatcher matcher;
        const Extraction a =
            matcher.extract(notification(kWechat, u"微信支付"_s, u"已支付¥1.00"_s, std::nullopt, firstMs));
        const Extraction b = matcher.extract(notification(kWechat, u"微信支付"_s, secondText, std::nullopt, secondMs));
        QCOMPARE(a.fingerprint == b.fingerprint, same);
    }

    // An absent title and key are written as null, and the posting time as integer milliseconds,
    // with the keys in a fixed order.
    void eventJson() {
        QCOMPARE(dumpJson(notification(kWechat, QString(), u"已支付¥1.00"_s).toJson()),
                 uR"j({"package":"com.tencent.mm","title":null,"text":"已支付¥1.00","posted_at_ms":1714537800000,)j"_s
                 uR"j("key":null})j"_s);
        QCOMPARE(dumpJson(notification(kWechat, u"微信支付"_s, u"x"_s, u"k"_s, 5).toJson()),
                 uR"j({"package":"com.tencent.mm","title":"微信支付","text":"x","posted_at_ms":5,"key":"k"})j"_s);
    }

    // Texts that no template can read: each must give template none and amount 0 without an
    // exception.
    void anyTextIsRead_data() {
        QTest::addColumn<QString>("text");
        // generic's "." needs at least one character, so not even generic runs.
        QTest::newRow("empty") << QString();
        // Blanks match "." but contain no direction word.
        QTest::newRow("blanks") << u" \u3000\n"_s;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800));
        // No digits and no direction word, so generic finds nothing.
        QTest::newRow("only a sign") << u"¥元￥"_s;
        // 付款 and ¥ let generic find the 5000 nines, but minor() rejects the number, so the result
        // is still none.
        QTest::newRow("long digits") << QString(u"付款 ¥"_s + QString(5000, u'9') + u"元"_s);
    }
    void anyTextIsRead() {
        QFETCH(QString, text);
        const Extraction e = TemplateMatcher().extract(notification(u"com.other"_s, QString(), text));
        QCOMPARE(e.template_, kNoTemplateId.toString());
        QCOMPARE(e.amountMinor, 0);
        // No key, so the fingerprint uses the minute of kPostedAt.
        QVERIFY(e.fingerprint.startsWith(u"notif:com.other:28575630:"_s));
    }
};

// Runs the slots without a GUI application; the moc include supplies the Q_OBJECT code for a class
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TestNotificationTemplates)
#include "tst_notification_templates.moc"
