/*
 * Turns one payment notification into an Extraction. The title and text are joined and app names
 * are cut from the result. A marketing text with no payment word is marked ignored; otherwise the
 * templates are tried in order until one yields an amount. Direction, merchant and account word
 * come from the template where it gives them, and otherwise from keyword patterns on the joined
 * text, the merchant heuristics on the bare text, and the package table. Any template with id
 * generic runs a heuristic that needs a yuan sign or 元. Every result carries a fingerprint built
 * from the notification key, or from the posting minute and a text hash.
 */
#include "notification_templates/template_matcher.h"

#include "common/regex.h"
#include "common/text.h"
#include "ledger_core/models/money.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The keyword patterns, compiled once on first use.
TAVRIN_PATTERN(appNameRe, u"支付宝|微信支付|微信收款|云闪付|微信")
TAVRIN_PATTERN(ignoreRe,
               u"验证码|优惠券|领取|活动|推荐|会员日|红包待领|积分|广告|通知权限|账单日|还款提醒|待还|限时|立减")
TAVRIN_PATTERN(expenseRe, u"支付成功|已支付|付款成功|扣款|消费|支出|已付|支付了|付款|已扣")
TAVRIN_PATTERN(incomeRe, u"收款|到账|入账|收入|已收|转入|退款到|退回")
TAVRIN_PATTERN(transferRe, u"转账成功|已转出|转出|提现")
// Group 1 is the number.
TAVRIN_PATTERN(amountRe, u"(?:¥|￥|RMB|CNY|人民币)?\\s*(\\d{1,3}(?:,\\d{3})+(?:\\.\\d{1,2})?|\\d+(?:\\.\\d{1,2})?)"
                         u"\\s*(?:元|¥|￥)?")
TAVRIN_PATTERN(merchantAfterWordRe, u"(?:商户|商家|收款方|付款给|向|在)[:：]?\\s*([^，,。\\s¥￥\\d]{2,20})")
TAVRIN_PATTERN(leadingNameRe, u"^([^\\-—:：]{2,20})\\s*[-—:：]")

// A named group's text when the pattern has the group and it took part in the match.
std::optional<QString> namedGroup(const QRegularExpressionMatch& m, QStringView name) {
    // capturedStart is negative both for a group name the pattern lacks and for a group inside an
    // alternative that did not take part. For example, amount2 is unset when the first branch of
    // alipay_pay matched. So a user template with no amount group is passed over instead of being
    // read as an empty amount.
    if (m.capturedStart(name) < 0) {
        return std::nullopt;
    }
    return m.captured(name);
}

// Plain substring tests with no pattern syntax. Used on the dir group, so a dir capture such as
// 转出成功 still counts as 转出.
bool containsAny(const QString& text, std::initializer_list<QStringView> words) {
    for (QStringView w : words) {
        if (text.contains(w)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The lambda fills a function-local static, so the list is built and compiled once, on the first
// call, and C++ runs that initialisation only once even when first calls overlap. Later calls
// return the same list. The order decides which template wins: wechat_pay comes before
// wechat_income and alipay_pay before alipay_income, and generic stays last as the catch-all. The
// "." of generic matches any text holding a character other than a line end.
const QList<NotificationTemplate>& builtinTemplates() {
    static const QList<NotificationTemplate> templates = [] {
        const QString wechat = u"com.tencent.mm"_s;
        const QString alipay = u"com.eg.android.AlipayGphone"_s;
        const QString expense = kDirectionExpense.toString();
        const QString income = kDirectionIncome.toString();
        // In alipay_pay, 支付(?!宝) keeps the app name 支付宝 from counting as a pay verb, and its
        // second branch fills amount2 for texts like 你有一笔 58.00 元的消费. bank_generic applies to any
        // package but needs a bank word in the title or text. It allows zero thousands groups,
        // requires 元 after the amount, and leaves the direction to its dir group.
        return QList<NotificationTemplate>{
            NotificationTemplate(
                kWechatPayTemplateId.toString(), {wechat}, u"微信支付|微信收款|收款到账"_s,
                u"(?:已支付|支付成功|成功支付|付款)\\s*[¥￥]?\\s*(?<amount>\\d{1,3}(?:,\\d{3})+(?:\\.\\d{1,2})?|\\d+(?:"
                u"\\.\\d{1,2})?)"
                u"\\s*元?(?:[，,\\s]*(?:商户|向|付款给|给)[:：]?\\s*(?<merchant>[^，,。\\s]{1,20}))?"_s,
                expense, u"微信"_s, 0.9),
            NotificationTemplate(
                kWechatIncomeTemplateId.toString(), {wechat}, u"微信支付|微信收款|收款到账|转账"_s,
                u"(?:收款|到账|转账)\\s*[¥￥]?\\s*(?<amount>\\d{1,3}(?:,\\d{3})+(?:\\.\\d{1,2})?|\\d+(?:\\.\\d{1,2})?)\\s*元?"_s,
                income, u"微信"_s, 0.85),
            NotificationTemplate(
                kAlipayPayTemplateId.toString(), {alipay}, std::nullopt,
                u"(?:付款|支付(?!宝)|消费|扣款)[^\\d¥￥]{0,12}[¥￥]?\\s*(?<amount>\\d{1,3}(?:,\\d{3})+(?:\\.\\d{1,2})?|"
                u"\\d+(?"
                u":\\.\\d{1,2})?)"
                u"\\s*元?(?:[，,\\s]*(?:商户|向|在)[:：]?\\s*(?<merchant>[^，,。\\s]{1,20}))?"
                u"|(?:你有一笔|一笔)\\s*[¥￥]?\\s*(?<amount2>\\d{1,3}(?:,\\d{3})+(?:\\.\\d{1,2})?|\\d+(?:\\.\\d{1,2})?)"
                u"\\s*元?\\s*的?(?:消费|支出|付款)"_s,
                expense, u"支付宝"_s, 0.9),
            NotificationTemplate(kAlipayIncomeTemplateId.toString(), {alipay}, std::nullopt,
                                 u"(?:收到|到账|收款|入账)[^\\d¥￥]{0,12}[¥￥]?\\s*(?<amount>\\d{1,3}(?:,\\d{3})+(?:\\."
                                 u"\\d{1,2})?|\\d+(?:\\.\\d{1,2})?)"
                                 u"\\s*元?"_s,
                                 income, u"支付宝"_s, 0.85),
            NotificationTemplate(kBankGenericTemplateId.toString(), {}, u"银行|信用卡|借记卡|储蓄卡|云闪付"_s,
                                 u"(?<dir>支出|消费|收入|入账|转入|转出)[^\\d]{0,12}(?<amount>\\d{1,3}(?:,\\d{3})*(?:"
                                 u"\\.\\d{1,2})?|\\d+(?:\\.\\d{1,2})?)"
                                 u"\\s*元"_s,
                                 std::nullopt, std::nullopt, 0.75),
            NotificationTemplate(kGenericTemplateId.toString(), {}, std::nullopt, u"."_s, std::nullopt, std::nullopt,
                                 0.5),
        };
    }();
    return templates;
}

// Package ids must be equal, not prefixes, so com.unionpay.x gets no hint. The lookup below scans
// in table order and returns the first equal id.
const QList<std::pair<QString, QString>>& packageAccountHints() {
    static const QList<std::pair<QString, QString>> hints{
        {u"com.tencent.mm"_s, u"微信"_s},
        {u"com.eg.android.AlipayGphone"_s, u"支付宝"_s},
        {u"com.unionpay"_s, u"云闪付"_s},
        {u"cmb.pb"_s, u"招行"_s},
        {u"com.icbc"_s, u"工行"_s},
        {u"com.chinamworld.main"_s, u"建行"_s},
        {u"com.android.bankabc"_s, u"农行"_s},
        {u"com.chinamworld.bocmbci"_s, u"中行"_s},
        {u"com.bankcomm.Bankcomm"_s, u"交行"_s},
        {u"com.yitong.mbank.psbc"_s, u"邮储"_s},
        {u"com.cmbchina.ccd.pluto.cmbActivity"_s, u"招行信用卡"_s},
        {u"com.jd.jrapp"_s, u"京东"_s},
        {u"com.sankuai.meituan"_s, u"美团"_s},
    };
    return hints;
}

std::optional<QString> packageAccountHint(const QString& package) {
    for (const auto& [pkg, hint] : packageAccountHints()) {
        if (pkg == package) {
            return hint;
        }
    }
    return std::nullopt;
}

// XOR the byte in, then multiply, in that order. quint64 arithmetic wraps modulo 2^64, which the
// hash relies on. An empty text returns the offset basis unchanged.
quint64 notificationTextHash(QStringView text) {
    quint64 h = 14695981039346656037ULL;
    for (const char byte : text.toUtf8()) {
        // char may be signed. Widening a UTF-8 byte above 0x7F without this cast would set the
        // high bits and change the hash of every non-ASCII text.
        h ^= static_cast<quint8>(byte);
        h *= 1099511628211ULL;
    }
    return h;
}

// User templates keep their order and go first; the built-ins are appended after them. A user
// template for a package is therefore tried before wechat_pay, and the list always ends with
// generic.
TemplateMatcher::TemplateMatcher(QList<NotificationTemplate> userTemplates) : m_templates(std::move(userTemplates)) {
    m_templates.append(builtinTemplates());
}

Extraction TemplateMatcher::extract(const NotificationEvent& event) const {
    // App names are listed longest first in appNameRe, so 微信支付 is cut whole instead of leaving 支付
    // behind. The cut also keeps 收款 inside 微信收款 from reading as an income word.
    QString normalised = event.title.value_or(QString()) + u' ' + event.text;
    normalised.replace(appNameRe(), u" "_s);
    normalised = trimmed(normalised);
    // Computed before any branch because every return path, including ignored and unmatched
    // results, stores it.
    const auto fp = fingerprint(event);

    // A marketing word leads to an ignore only when no expense or income word is present. 消费 30
    // 元，获得积分 3 holds 积分 but also 消费, so it goes on to the templates. The ignored result sets no
    // direction, amount or account word.
    if (ignoreRe().match(normalised).hasMatch() && !expenseRe().match(normalised).hasMatch() &&
        !incomeRe().match(normalised).hasMatch()) {
        Extraction e;
        e.template_ = kIgnoredTemplateId.toString();
        e.ignored = true;
        e.confidence = 1.0;
        e.fingerprint = fp.first;
        e.fingerprintFromKey = fp.second;
        return e;
    }

    // A title pattern may match the title or the text, so 收款到账 in the text alone still opens
    // wechat_income. The text pattern only ever sees event.text, never the joined and cleaned
    // text.
    const QString title = event.title.value_or(QString());
    for (const NotificationTemplate& t : m_templates) {
        if (!t.packages().isEmpty() && !t.packages().contains(event.package)) {
            continue;
        }
        if (t.titleRe() && !t.titleRe()->match(title).hasMatch() && !t.titleRe()->match(event.text).hasMatch()) {
            continue;
        }
        const QRegularExpressionMatch m = t.textRe().match(event.text);
        if (!m.hasMatch()) {
            continue;
        }
        // Any template with id generic, user or built-in, hands over to the heuristic, and its own
        // direction, account word and confidence are not used. If the heuristic finds nothing, the
        // loop goes on to later templates.
        if (t.id() == kGenericTemplateId) {
            if (auto e = generic(event, normalised, fp)) {
                return *e;
            }
            continue;
        }
        // amount2 is the fallback for a template with a second branch. A template with neither
        // group, or whose amount does not parse, is passed over as if its text pattern had not
        // matched.
        std::optional<QString> amountText = namedGroup(m, u"amount");
        if (!amountText) {
            amountText = namedGroup(m, u"amount2");
        }
        if (!amountText) {
            continue;
        }
        const std::optional<qint64> amount = minor(*amountText);
        if (!amount) {
            continue;
        }
        // Sources are tried in this order: the template's fixed direction, then the dir group,
        // then the keywords of the joined text. For dir 变动 in 变动 50.00 已到账, neither list fits, so
        // directionOf finds 到账 and gives income. A dir of 转出 is booked as an expense, not a
        // transfer.
        std::optional<QString> direction = t.direction();
        if (!direction) {
            const QString dir = namedGroup(m, u"dir").value_or(QString());
            if (containsAny(dir, {u"支出", u"消费", u"转出"})) {
                direction = kDirectionExpense.toString();
            } else if (containsAny(dir, {u"收入", u"入账", u"转入"})) {
                direction = kDirectionIncome.toString();
            } else {
                direction = directionOf(normalised);
            }
        }
        // The fallback merchant is read from event.text only, without the title.
        std::optional<QString> merchant = namedGroup(m, u"merchant");
        if (!merchant) {
            merchant = merchantOf(event.text);
        }
        Extraction e;
        e.template_ = t.id();
        e.direction = std::move(direction);
        e.amountMinor = *amount;
        e.merchant = std::move(merchant);
        // The template's account word wins over the package table.
        e.accountHint = t.accountHint() ? t.accountHint() : packageAccountHint(event.package);
        e.confidence = t.confidence();
        e.fingerprint = fp.first;
        e.fingerprintFromKey = fp.second;
        return e;
    }

    // No template gave an amount: the result has template id none and confidence 0, but keeps the
    // package's account word.
    Extraction e;
    e.template_ = kNoTemplateId.toString();
    e.accountHint = packageAccountHint(event.package);
    e.confidence = 0.0;
    e.fingerprint = fp.first;
    e.fingerprintFromKey = fp.second;
    return e;
}

// The direction is checked first, so a text with a yuan amount but no expense, income or transfer
// word yields nothing. The amount is searched in the joined text, which includes the title, while
// the merchant comes from the text only. Confidence is fixed at 0.5, and the account word comes
// only from the package table.
std::optional<Extraction> TemplateMatcher::generic(const NotificationEvent& event, const QString& normalised,
                                                   const std::pair<QString, bool>& fingerprint) const {
    std::optional<QString> direction = directionOf(normalised);
    if (!direction) {
        return std::nullopt;
    }
    // The first number that a yuan sign or 元 announces, inside the match or right after it; a number marked
    // only by RMB, CNY or 人民币 does not count.
    std::optional<QString> amountText;
    auto it = amountRe().globalMatch(normalised);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // qMin keeps sliced inside the string when the match ends the text. For 付款 28, the stretch
        // is " 28" with no sign, so generic gives up. For 付款 28 元, the match itself already takes
        // 元.
        const qsizetype end = qMin(m.capturedEnd(0) + 1, normalised.size());
        const QStringView stretch = QStringView(normalised).sliced(m.capturedStart(0), end - m.capturedStart(0));
        if (stretch.contains(u'¥') || stretch.contains(u'￥') || stretch.contains(u'元')) {
            amountText = m.captured(1);
            break;
        }
    }
    if (!amountText) {
        return std::nullopt;
    }
    const std::optional<qint64> amount = minor(*amountText);
    if (!amount) {
        return std::nullopt;
    }
    Extraction e;
    e.template_ = kGenericTemplateId.toString();
    e.direction = std::move(direction);
    e.amountMinor = *amount;
    e.merchant = merchantOf(event.text);
    e.accountHint = packageAccountHint(event.package);
    e.confidence = 0.5;
    e.fingerprint = fingerprint.first;
    e.fingerprintFromKey = fingerprint.second;
    return e;
}

// Any transfer word wins: 提现 ¥300.00 已到账 is a transfer despite 到账. Income needs an income word and
// no expense word. An expense word, alone or beside an income word, gives expense, as in
// 已付款¥12.00，对方已收款. 支付 by itself is in no list, so 支付 28 元 has no direction.
std::optional<QString> TemplateMatcher::directionOf(const QString& text) {
    if (transferRe().match(text).hasMatch()) {
        return kDirectionTransfer.toString();
    }
    const bool expense = expenseRe().match(text).hasMatch();
    if (incomeRe().match(text).hasMatch() && !expense) {
        return kDirectionIncome.toString();
    }
    if (expense) {
        return kDirectionExpense.toString();
    }
    return std::nullopt;
}

// A name after a lead word comes first. It must be 2 to 20 characters with no comma, full stop,
// blank, yuan sign or digit, so 商户：瑞幸咖啡 gives 瑞幸咖啡. Otherwise the rule takes a 2 to 20 character
// name before the first dash or colon at the start of the text, trimmed: 星巴克：付款 ¥36.00 gives 星巴克.
std::optional<QString> TemplateMatcher::merchantOf(const QString& text) {
    if (const QRegularExpressionMatch m = merchantAfterWordRe().match(text); m.hasMatch()) {
        return m.captured(1);
    }
    if (const QRegularExpressionMatch m = leadingNameRe().match(text); m.hasMatch()) {
        return trimmed(m.captured(1));
    }
    return std::nullopt;
}

// Thousands commas are removed before parsing: 1,234.50 becomes 1234.50, which the tests expect as
// 123450.
std::optional<qint64> TemplateMatcher::minor(const QString& amountText) {
    QString plain = amountText;
    plain.remove(u',');
    try {
        return Money::parse(plain, kDefaultCurrency).amountMinor();
    } catch (const std::exception&) {
        // Text that is not money, or an amount too large for minor units: the template does not apply.
        return std::nullopt;
    }
}

// A non-empty key gives notif:<package>:<key>, marked true. Without a key, integer division by
// 60000 gives the posting minute: 60000 and 119999 ms share minute 1, and 120000 ms starts minute
// 2. The decimal text hash follows. The title enters neither form.
std::pair<QString, bool> TemplateMatcher::fingerprint(const NotificationEvent& event) {
    if (event.key && !event.key->isEmpty()) {
        return {kFingerprintPrefix.toString() + event.package + u':' + *event.key, true};
    }
    const qint64 minute = event.postedAtMs / 60000;
    return {kFingerprintPrefix.toString() + event.package + u':' + QString::number(minute) + u':' +
                QString::number(notificationTextHash(event.text)),
            false};
}

} // namespace tavrin
