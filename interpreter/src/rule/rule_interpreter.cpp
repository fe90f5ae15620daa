#include "interpreter/rule/rule_interpreter.h"

#include "common/regex.h"
#include "common/text.h"
#include "interpreter/rule/amount_extractor.h"
#include "interpreter/rule/date_extractor.h"

#include <algorithm>
#include <exception>
#include <tuple>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace rule_words {

const QStringList& voidWords() {
    static const QStringList words{u"删掉"_s, u"删除"_s, u"作废"_s, u"不算"_s, u"撤销"_s, u"删了"_s, u"去掉"_s,
                                   u"取消那笔"_s, u"取消刚才"_s,
                                   // 「删一个」, 「删一下」, 「删一笔」, 「删个」
                                   u"删一"_s, u"删个"_s};
    return words;
}

const QStringList& updateMarkers() {
    static const QStringList words{u"改成"_s,   u"改为"_s,   u"改到"_s,   u"记到"_s,     u"换成"_s,
                                   u"改一下"_s, u"改下"_s,   u"应该是"_s, u"不是支出"_s, u"不是收入"_s,
                                   u"记错了"_s, u"改账户"_s, u"改分类"_s, u"改时间"_s,   u"改金额"_s,
                                   u"其实是"_s, u"是用"_s,   u"用的是"_s, u"付的"_s};
    return words;
}

const QStringList& recencyWords() {
    static const QStringList words{u"刚才"_s, u"刚刚"_s, u"上一笔"_s, u"最后一笔"_s,
                                   u"刚记"_s, u"那笔"_s, u"这笔"_s,   u"前一笔"_s};
    return words;
}

const QStringList& refundWords() {
    static const QStringList words{u"退款"_s, u"退了"_s, u"退回"_s, u"退货"_s, u"退我"_s, u"退钱"_s, u"退回来"_s};
    return words;
}

const QStringList& transferWords() {
    static const QStringList words{u"转账"_s,   u"转到"_s, u"转入"_s,      u"转给自己"_s, u"还信用卡"_s, u"还花呗"_s,
                                   u"还白条"_s, u"还款"_s, u"存了"_s,      u"存入"_s,     u"存进"_s,     u"取了"_s,
                                   u"取现"_s,   u"取钱"_s, u"提现"_s,      u"充到"_s,     u"充值到"_s,   u"转出"_s,
                                   u"存到"_s,   u"取款"_s, u"信用卡还款"_s};
    return words;
}

const QStringList& incomeWords() {
    static const QStringList words{
        u"工资"_s, u"发工资"_s, u"发了工资"_s, u"奖金"_s, u"到账"_s, u"收到"_s, u"收了"_s, u"入账"_s, u"报销到"_s,
        u"退税"_s, u"利息"_s, u"分红"_s, u"收益"_s, u"赚了"_s, u"兼职"_s, u"稿费"_s, u"发薪"_s, u"给我转"_s,
        u"转给我"_s, u"打给我"_s, u"收款"_s, u"进账"_s, u"赚"_s, u"卖了"_s,
        // Bonuses, expenses paid back, side jobs and red envelopes received.
        u"年终奖"_s, u"绩效奖"_s, u"提成"_s, u"报销"_s, u"私活"_s, u"外快"_s, u"抢到"_s, u"收红包"_s};
    return words;
}

} // namespace rule_words

namespace {

// The patterns, each compiled once on first use.
#define TAVRIN_PATTERN(name, pattern)                                                                                  \
    const QRegularExpression& name() {                                                                                 \
        static const QRegularExpression re = ecmaRegex(pattern);                                                       \
        return re;                                                                                                     \
    }

// Clause separators. A comma between a digit and three more is a thousands separator (「15,800」), not one.
TAVRIN_PATTERN(clauseSplitRe, u"[，。；;、\\n]|(?<!\\d),|,(?!\\d{3}(?!\\d))|然后|还有|另外|以及|接着|之后")
// "My part" of a shared bill.
TAVRIN_PATTERN(splitShareRe, u"(我|自己|本人)(付了|付|出了|出|承担了|承担|给了|给|花了|掏了|掏|垫了|这边|的部分|份)")
// A payment-method phrase.
TAVRIN_PATTERN(payWithRe, u"(用|走|通过|拿)?(微信|支付宝|花呗|白条|现金|信用卡|银行卡|云闪付|余额宝)"
                          u"(支付|付款|付的|付|转的|转账|扣的|扣款|结算)?(的)?")
// Leading filler of a description.
TAVRIN_PATTERN(
    fillerRe,
    u"^(今天|今日|昨天|昨日|前天|大前天|刚才|刚刚|今早|今晚|昨晚|前晚|凌晨|早上|早晨|上午|中午|下午|傍晚|晚上|"
    u"夜里|深夜|半夜|一共|总共|合计|大概|大约|差不多|又|还|再|就|才|和|跟|用|的|了|是|在|我|花了|花|付了|付|"
    u"支付了|支付|消费了|消费|买了|给了|给|收到|收了|到账|转了|转|还了|存了|取了|充了|元|块钱|块|钱|人民币|"
    u"\\s|，|,|。|、)+")
// An update marker that may as well close a new record (「微信付的」).
TAVRIN_PATTERN(weakUpdateRe, u"是用|用的是|付的")
// Half and half.
TAVRIN_PATTERN(halfShareRe, u"(付了|出了|各付|各出|平摊|平分|分摊|AA)?一半|一人一半|平摊|平分|各付各的|AA")
// Clock times, trailing words and punctuation in descriptions.
TAVRIN_PATTERN(clockTimeRe, u"\\d{1,2}[点:：]\\d{0,2}分?")
// A clause joined to the next amount's (「和同事吃饭AA，一共260」) also leaves its separator and the total's word.
TAVRIN_PATTERN(trailingWordsRe, u"(花了|花|付了|付|支付了|支付|消费了|消费|元|块钱|块|钱|人民币|的|了|吧|呀|啊|哦|嗯|"
                                u"一共|总共|合计|[，,、]|\\s)+$")
TAVRIN_PATTERN(punctuationOnlyRe, u"^[，,。；;、]+$")
TAVRIN_PATTERN(whiteSpaceRunRe, u"\\s+")
// Types.
TAVRIN_PATTERN(transferFromRe, u"从\\S{1,8}(转|取|提)")
// A card paid back (「信用卡还了3000」, 「还了信用卡」) and an account topped up (「给支付宝充值」; a phone or a game
// topped up is spending).
TAVRIN_PATTERN(cardRepaidRe, u"(信用卡|花呗|白条)\\S{0,2}还|还了\\S{0,2}(信用卡|花呗|白条)")
TAVRIN_PATTERN(
    accountToppedUpRe,
    u"(微信|零钱|支付宝|余额宝|银行卡|储蓄卡)\\S{0,2}充值|充值\\S{0,2}(微信|零钱|支付宝|余额宝|银行卡|储蓄卡)")
TAVRIN_PATTERN(transferIntoRe, u"转\\s*[\\d一二两三四五六七八九十百千万.,]+\\s*(元|块钱|块)?\\s*(到|进|入)")
TAVRIN_PATTERN(borrowFromRe, u"(跟|向|找|问)\\S{1,6}借了?")
TAVRIN_PATTERN(lentToRe, u"借了\\S{0,6}给")
TAVRIN_PATTERN(payeeReceivedRe,
               u"(房东|老板|商家|店家|他|她|对方|平台|银行|医院|学校|公司|司机|物业|中介|客服|老师|师傅)"
               u"\\s*(收了|收到|收走|扣了|收款|收)")
TAVRIN_PATTERN(sentToSomeoneRe, u"给\\S{1,4}(发|转|打)")
// Directions of a transfer with one named account.
TAVRIN_PATTERN(intoAccountRe, u"还|存|充|转到|转入|转给|提现到")
TAVRIN_PATTERN(outOfAccountRe, u"取|提现|转出")
// Spending verbs: in a sentence of several amounts, a clause with one of its own is not given the type that another
// clause names (「收到工资8000，然后买菜50」). Nouns such as 打车 or 吃 are no such verb.
TAVRIN_PATTERN(spendingVerbRe, u"花|买|付|消费|支出|交了|缴")
// A group of people sharing a bill evenly: 「四个人平摊」, 「3个人AA」.
TAVRIN_PATTERN(groupShareRe, u"([两二三四五六七八九十\\d]{1,2})\\s*个?人\\s*(平摊|平分|均摊|均分|分摊|AA|aa)")
// My half of a bill (「我出一半」) halves it; it is no share of an amount of its own.
TAVRIN_PATTERN(myHalfRe, u"(我|自己|本人)\\S{0,3}一半")
// The speaker takes back the amount just said: 「早饭15，哦不，是18」.
TAVRIN_PATTERN(correctionRe, u"哦不|不对|说错了|错了|口误|更正")
// A plan or a wish, not something that happened: 「周末准备买双鞋，大概400」.
TAVRIN_PATTERN(planRe, u"(准备|计划)(买|去|给|换|交|报|入手)|打算|想买|想要买|想换|预算|要买|要交|将要")
TAVRIN_PATTERN(doneRe, u"了|过|已")
// A correction of the last record without a marker word: 「上一笔不是45是54」.
TAVRIN_PATTERN(notButRe, u"不是\\s*[\\d一二两三四五六七八九十百千万.]+\\s*(元|块钱|块)?\\s*[，,]?\\s*(而)?是\\s*"
                         u"[\\d一二两三四五六七八九十百千万]")
// Taking money out as cash: the cash account is the target (「ATM取现」). 「取了」 says so only with 现金 named.
TAVRIN_PATTERN(withdrawalRe, u"取现|取钱|取款")
TAVRIN_PATTERN(takeRe, u"取")
// The account a transfer is paid from: 「用支付宝还信用卡」.
TAVRIN_PATTERN(payFromBeforeRe, u"(用|从|拿|通过)\\s*$")
// The word that introduces a bill's total right before its amount (「一共300」).
TAVRIN_PATTERN(totalWordBeforeRe, u"(一共|总共|合计|共计|总计|共)\\s*$")

#undef TAVRIN_PATTERN

const QString kBlank = u" "_s;
const QString kClauseJoin = u"，"_s;
const QString kCashAccountName = u"现金"_s;
const QString kLentToWord = u"借给"_s;
constexpr qsizetype kDescriptionMaxLength = 40;

bool matches(const QRegularExpression& re, const QString& text) {
    return re.match(text).hasMatch();
}

bool hasAnyWord(const QString& text, const QStringList& words) {
    return RuleInterpreter::hasAny(text, words);
}

// A recency word that names a record rather than only a moment (刚才 and 刚刚 also just date a new record).
bool pointsAtRecord(const QString& text) {
    static const QStringList momentWords{u"刚才"_s, u"刚刚"_s};
    const QStringList& words = rule_words::recencyWords();
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const QString& w) { return !momentWords.contains(w) && text.contains(w); });
}

// 「刚才35是用支付宝付的」: besides the moment, the amount and how it was paid, the sentence names nothing, so it
// corrects the last record; 「刚才打车36微信付的」 names an item and is a new record.
bool namesOnlyTheAccount(const QString& text, const InterpretContext& context) {
    if (!hasAnyWord(text, rule_words::recencyWords())) {
        return false;
    }
    const QList<AmountHit> hits = extractAmounts(text);
    return hits.size() == 1 && !RuleInterpreter::describe(text, hits.first(), 0, context);
}

Json splitMap(qint64 total, qint64 share) {
    Json split = Json::object();
    split[payload_key::splitTotal] = total;
    split[payload_key::splitShare] = share;
    return split;
}

Json stringOrNull(const std::optional<QString>& s) {
    return s ? Json(toStd(*s)) : Json(nullptr);
}

// Everything one amount's candidate is built from.
struct CandidateInput {
    QString segment; // the part of the clause that belongs to the amount
    AmountHit hit;   // positions relative to the clause
    QString clause;
    const QString& sentence;
    const InterpretContext& context;
    const DateHit& sentenceDate;
    const std::optional<QString>& sentenceType;
    const QDateTime& now;
    std::optional<Json> extra; // the metadata map of a shared bill
    qsizetype segOffset = 0;   // the segment's start in the clause
    bool singleAmount = false; // the sentence holds exactly one amount
    qsizetype sentenceAmounts = 0;
    // The text and hit the description is read from when it is not the segment (a bill and its share in one clause:
    // the total and the share phrase are left out); the hit's positions are relative to that text.
    std::optional<std::pair<QString, AmountHit>> describeFrom;
};

// The steps of one candidate. Each step reads the input (and what earlier steps found) and says what it adds to the
// confidence; candidate() adds those contributions in their fixed order, because the hybrid interpreter compares
// the exact sum with 0.8.

// Base: how the amount was recognised.
double baseConfidence(const AmountHit& hit) {
    return hit.kind == kAmountKindExplicit ? 0.4 : hit.kind == kAmountKindVerb ? 0.35 : 0.2;
}

struct TypeStep {
    QString type;
    double weight = 0.0;
};

// In a sentence of several amounts, a clause with a spending verb or an item of spending (and no income) of its own
// keeps its own type: 「收到工资8000，然后买菜50」, 「发工资8000，打车回家30」.
bool spendsOnItsOwn(const CandidateInput& in) {
    if (matches(spendingVerbRe(), in.clause)) {
        return true;
    }
    return RuleInterpreter::categoryOf(in.clause, in.context, kTypeExpense) &&
           !RuleInterpreter::categoryOf(in.clause, in.context, kTypeIncome);
}

// Type: the segment's own, else the clause's, else the sentence's, unless the clause spends on its own. Without any,
// an expense.
TypeStep chooseType(const CandidateInput& in) {
    std::optional<QString> found = RuleInterpreter::typeOf(in.segment);
    if (!found) {
        found = RuleInterpreter::typeOf(in.clause);
    }
    if (!found && !(in.sentenceAmounts >= 2 && spendsOnItsOwn(in))) {
        found = in.sentenceType;
    }
    if (found) {
        return {*found, 0.15};
    }
    return {kTypeExpense, 0.1};
}

// Date: the segment's own when it names a day or a time, else the sentence's. A time of day alone (「晚饭40」) falls
// on the day the sentence names (「前天早饭8，晚饭40」).
DateHit chooseDate(const CandidateInput& in) {
    const DateHit own = extractDateTime(in.segment, in.now);
    if (own.timeExplicit && !own.dateExplicit && in.sentenceDate.dateExplicit) {
        return DateHit{QDateTime(in.sentenceDate.time.date(), own.time.time(), Qt::UTC), true, true};
    }
    return (own.dateExplicit || own.timeExplicit) ? own : in.sentenceDate;
}

double dateWeight(const DateHit& date) {
    return date.dateExplicit ? 0.15 : 0.05;
}

// Accounts the text names: the segment's, else the clause's, else the sentence's, nearest first.
QList<AccountRef> namedAccounts(const CandidateInput& in) {
    QList<AccountRef> named = RuleInterpreter::accountsIn(in.segment, in.context);
    if (named.isEmpty()) {
        named = RuleInterpreter::accountsIn(in.clause, in.context);
    }
    if (named.isEmpty()) {
        named = RuleInterpreter::accountsIn(in.sentence, in.context);
    }
    return named;
}

// What the steps after the type find, with the missing fields and notes in the order they are found.
struct Findings {
    std::optional<QString> accountId;
    std::optional<QString> toAccountId;
    std::optional<QString> categoryId;
    std::optional<QString> merchant;
    std::optional<QString> refundOfId;
    QStringList missing;
    QStringList notes;
};

void markMissing(Findings& f, const char* key) {
    f.missing.append(QString::fromLatin1(key));
}

// Account: a transfer's source and target, else the first named account, else the default one.
double chooseAccounts(const CandidateInput& in, const QString& type, const QList<AccountRef>& named, Findings& f) {
    if (type == kTypeTransfer) {
        // A sentence of one amount may name the other account in a clause of its own: 「信用卡还款1200，用支付宝」.
        const QList<AccountRef> inSentence =
            named.size() == 1 && in.singleAmount ? RuleInterpreter::accountsIn(in.sentence, in.context) : named;
        const bool wholeSentence = inSentence.size() > named.size();
        std::tie(f.accountId, f.toAccountId) = RuleInterpreter::transferAccounts(
            wholeSentence ? in.sentence : in.clause, wholeSentence ? inSentence : named, in.context);
        if (!f.accountId) {
            markMissing(f, payload_key::accountId);
        }
        if (!f.toAccountId) {
            markMissing(f, payload_key::toAccountId);
        }
        return f.accountId && f.toAccountId ? 0.1 : 0.0;
    }
    if (!named.isEmpty()) {
        f.accountId = named.first().id;
        return 0.1;
    }
    if (in.context.defaultAccountId) {
        f.accountId = in.context.defaultAccountId;
        f.notes.append(kNoteAccountDefault);
        return 0.05;
    }
    markMissing(f, payload_key::accountId);
    return 0.0;
}

bool hasCategory(const QString& type) {
    return type == kTypeExpense || type == kTypeIncome;
}

// Category and merchant, for expenses and incomes: the segment's, else the clause's, else (one amount only) the
// sentence's; the fallback category when none names one.
double chooseCategory(const CandidateInput& in, const QString& type, const QList<AccountRef>& named, Findings& f) {
    if (!hasCategory(type)) {
        return 0.0;
    }
    // The words up to the amount name its item before the words after it, which may be the next item's; the segment
    // is the whole clause unless the clause holds several amounts, and then the clause lends none of them the words
    // of another (「公交2 晚饭30」).
    const qsizetype headEnd = in.hit.end - in.segOffset;
    std::optional<CategoryChoice> choice;
    if (headEnd > 0 && headEnd < in.segment.size()) {
        choice = RuleInterpreter::categoryOf(in.segment.left(headEnd), in.context, type);
    }
    if (!choice) {
        choice = RuleInterpreter::categoryOf(in.segment, in.context, type);
    }
    if (!choice && in.singleAmount) {
        choice = RuleInterpreter::categoryOf(in.sentence, in.context, type);
    }
    if (!choice) {
        f.categoryId = in.context.fallbackCategoryId(type);
        if (f.categoryId) {
            f.notes.append(kNoteCategoryFallback);
        } else {
            markMissing(f, payload_key::categoryId);
        }
        return 0.0;
    }
    f.categoryId = choice->categoryId;
    f.merchant = choice->merchant;
    if (choice->accountId && named.isEmpty()) {
        // The remembered account replaces the default one, so the default's note and a missing account no longer
        // apply.
        f.accountId = choice->accountId;
        f.notes.removeAll(kNoteAccountDefault);
        f.missing.removeAll(QString::fromLatin1(payload_key::accountId));
    }
    return 0.25;
}

// Refund target among the recent records, newest first: the only one at least as large as the refund, or the
// newest of several when it has the refund's amount exactly.
double chooseRefundTarget(const CandidateInput& in, const QString& type, Findings& f) {
    if (type != kTypeRefund) {
        return 0.0;
    }
    QList<const RecentTransaction*> qualifying;
    for (const RecentTransaction& r : in.context.recent) {
        if (r.amountMinor >= in.hit.amountMinor && r.currency == in.hit.currency) {
            qualifying.append(&r);
        }
    }
    if (qualifying.size() == 1 || (qualifying.size() > 1 && qualifying.first()->amountMinor == in.hit.amountMinor)) {
        f.refundOfId = qualifying.first()->id;
        return 0.1;
    }
    markMissing(f, payload_key::refundOfId);
    return 0.0;
}

// The description, else the chosen category's name.
std::optional<QString> chooseDescription(const CandidateInput& in, const Findings& f) {
    std::optional<QString> description =
        in.describeFrom ? RuleInterpreter::describe(in.describeFrom->first, in.describeFrom->second, 0, in.context)
                        : RuleInterpreter::describe(in.segment, in.hit, in.segOffset, in.context);
    if (!description && f.categoryId) {
        description = RuleInterpreter::categoryName(in.context, *f.categoryId);
    }
    return description;
}

// The create payload, keys in their fixed order.
Json buildPayload(const CandidateInput& in, const QString& type, const Findings& f,
                  const std::optional<QString>& description, const QString& occurredAt) {
    Json payload = Json::object();
    payload[payload_key::type] = toStd(type);
    payload[payload_key::amountMinor] = in.hit.amountMinor;
    payload[payload_key::currency] = toStd(in.hit.currency);
    payload[payload_key::accountId] = stringOrNull(f.accountId);
    if (type == kTypeTransfer) {
        payload[payload_key::toAccountId] = stringOrNull(f.toAccountId);
    }
    if (hasCategory(type)) {
        payload[payload_key::categoryId] = stringOrNull(f.categoryId);
    }
    if (f.merchant) {
        payload[payload_key::merchant] = toStd(*f.merchant);
    }
    payload[payload_key::description] = stringOrNull(description);
    payload[payload_key::occurredAt] = toStd(occurredAt);
    if (type == kTypeRefund) {
        payload[payload_key::refundOfId] = stringOrNull(f.refundOfId);
    }
    if (in.extra) {
        payload[payload_key::metadata] = *in.extra;
    }
    return payload;
}

DraftCandidate candidate(const CandidateInput& in) {
    double c = baseConfidence(in.hit);
    const TypeStep type = chooseType(in);
    c = c + type.weight;
    const DateHit date = chooseDate(in);
    c = c + dateWeight(date);
    const QString occurredAt = toOccurredAt(date.time, in.context.tzOffsetMinutes).toIso8601String();

    const QList<AccountRef> named = namedAccounts(in);
    Findings f;
    double d = c + chooseAccounts(in, type.type, named, f);
    d = d + chooseCategory(in, type.type, named, f);
    d = d + chooseRefundTarget(in, type.type, f);
    const std::optional<QString> description = chooseDescription(in, f);

    DraftCandidate out;
    out.payload = buildPayload(in, type.type, f, description, occurredAt);
    out.confidence = std::clamp(d, 0.0, 0.98);
    out.missing = std::move(f.missing);
    out.notes = std::move(f.notes);
    return out;
}

// The clause names the account as the one paying: 「用支付宝」, 「从银行卡」.
bool paidFrom(const QString& clause, const AccountRef& account) {
    const qsizetype at = CategoryChooser::accountPosition(clause, account);
    return at >= 0 && matches(payFromBeforeRe(), clause.left(at));
}

// The cash account: the first account named 现金.
std::optional<QString> cashAccountId(const InterpretContext& context) {
    for (const AccountRef& a : context.accounts) {
        if (a.name == kCashAccountName) {
            return a.id;
        }
    }
    return std::nullopt;
}

// The last candidate, now for the user's share of its amount.
DraftCandidate withShare(const DraftCandidate& bill, qint64 share) {
    const qint64 total = bill.payload.value(payload_key::amountMinor, qint64{0});
    DraftCandidate out = bill;
    out.payload[payload_key::amountMinor] = share;
    Json metadata = bill.payload.contains(payload_key::metadata) && bill.payload[payload_key::metadata].is_object()
                        ? bill.payload[payload_key::metadata]
                        : Json::object();
    metadata[payload_key::split] = splitMap(total, share);
    out.payload[payload_key::metadata] = std::move(metadata);
    out.notes.append(kNoteSplitPrefix + QString::number(total) + kNoteSplitShare + QString::number(share));
    return out;
}

// A share is never larger than its bill, and both are in one currency.
bool isShareOf(const AmountHit& share, qint64 totalMinor, const QString& totalCurrency) {
    return share.currency == totalCurrency && share.amountMinor <= totalMinor;
}

// The clause of a bill and its share with the total (and the word introducing it) and the share phrase cut out,
// with the share's hit moved to its place in what is left.
std::pair<QString, AmountHit> billWords(const QString& clause, const AmountHit& share, const AmountHit& total,
                                        const QRegularExpressionMatch& shareMarker) {
    struct Cut {
        qsizetype from;
        qsizetype to;
    };
    QList<Cut> cuts;
    const auto overlaps = [](qsizetype a1, qsizetype b1, qsizetype a2, qsizetype b2) { return a1 < b2 && a2 < b1; };
    const auto add = [&](qsizetype from, qsizetype to) {
        if (from >= to || overlaps(from, to, share.start, share.end)) {
            return;
        }
        for (const Cut& c : cuts) {
            if (overlaps(from, to, c.from, c.to)) {
                return;
            }
        }
        cuts.append({from, to});
    };
    qsizetype totalFrom = total.start;
    const QRegularExpressionMatch word = totalWordBeforeRe().match(clause.left(total.start));
    if (word.hasMatch()) {
        totalFrom = word.capturedStart();
    }
    add(totalFrom, total.end);
    add(shareMarker.capturedStart(), shareMarker.capturedEnd());

    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.from > b.from; });
    QString text = clause;
    AmountHit moved = share;
    for (const Cut& c : cuts) {
        text.remove(c.from, c.to - c.from);
        if (c.to <= moved.start) {
            moved.start -= c.to - c.from;
            moved.end -= c.to - c.from;
        }
    }
    return {text, moved};
}

// The amounts of a text, without the digits of a shop's name (「711」, 「12306」; not the 711 inside 「7110」).
QList<AmountHit> moneyHits(const QString& text) {
    QList<AmountHit> hits = extractAmounts(text);
    for (const QString& brand : choice_tables::brandWordsWithDigits()) {
        for (qsizetype at = CategoryChooser::indexOfWord(text, brand); at >= 0;
             at = CategoryChooser::indexOfWord(text, brand, at + 1)) {
            const qsizetype end = at + brand.size();
            hits.removeIf([&](const AmountHit& h) { return h.start >= at && h.start < end; });
        }
    }
    return hits;
}

// The number of people of 「四个人平摊」, or 0.
qint64 groupSize(const QString& text) {
    const QRegularExpressionMatch m = groupShareRe().match(text);
    if (!m.hasMatch()) {
        return 0;
    }
    const QString n = m.captured(1);
    bool ok = false;
    const qint64 digits = n.toLongLong(&ok);
    return ok ? digits : parseChineseInt(n).value_or(0);
}

// The last candidate with the amount the speaker corrected it to.
void correctAmount(DraftCandidate& last, const AmountHit& hit) {
    last.payload[payload_key::amountMinor] = hit.amountMinor;
    last.payload[payload_key::currency] = toStd(hit.currency);
}

QList<DraftCandidate> transactionsOf(const QString& text, const InterpretContext& context) {
    const QDateTime now = context.wallNow();
    const qsizetype n = moneyHits(text).size();
    const DateHit sentenceDate = extractDateTime(n >= 2 ? stripPeriods(text) : text, now);
    const std::optional<QString> sentenceType = RuleInterpreter::typeOf(text);
    const bool singleAmount = n == 1;

    // A clause without an amount belongs to the amount clause right after it (「和同事吃饭AA，一共260」,
    // 「收到报销，打车费120」); one after the last amount stays apart (「打车36，微信付的」).
    QStringList clauses;
    QString pending;
    for (const QString& piece : text.split(clauseSplitRe())) {
        const QString clause = trimmed(piece);
        if (clause.isEmpty()) {
            continue;
        }
        if (moneyHits(clause).isEmpty()) {
            pending = pending.isEmpty() ? clause : pending + kClauseJoin + clause;
            continue;
        }
        clauses.append(pending.isEmpty() ? clause : pending + kClauseJoin + clause);
        pending.clear();
    }

    const bool sentenceHasShare = matches(splitShareRe(), text) && !matches(myHalfRe(), text);
    const bool sentenceHalves = matches(halfShareRe(), text);

    QList<DraftCandidate> candidates;
    for (const QString& clause : clauses) {
        const QList<AmountHit> hits = moneyHits(clause);
        const auto make = [&](QString segment, const AmountHit& hit, std::optional<Json> extra, qsizetype segOffset,
                              bool single) {
            return CandidateInput{std::move(segment), hit, clause,           text,      context, sentenceDate,
                                  sentenceType,       now, std::move(extra), segOffset, single,  n,
                                  std::nullopt};
        };

        // 0. The speaker corrects the amount just said: the last candidate takes the new one.
        if (hits.size() == 1 && !candidates.isEmpty() && matches(correctionRe(), clause.left(hits.first().start))) {
            correctAmount(candidates.last(), hits.first());
            continue;
        }

        const QRegularExpressionMatch shareMarker = splitShareRe().match(clause);

        // 1. A share told after its bill: the last candidate becomes the share.
        if (shareMarker.hasMatch() && !candidates.isEmpty() && hits.size() == 1) {
            const DraftCandidate& bill = candidates.last();
            const qint64 total = bill.payload.value(payload_key::amountMinor, qint64{0});
            const QString currency = fromStd(bill.payload.value(payload_key::currency, std::string()));
            if (isShareOf(hits.first(), total, currency)) {
                DraftCandidate shared = withShare(bill, hits.first().amountMinor);
                candidates.removeLast();
                candidates.append(std::move(shared));
                continue;
            }
        }

        // 2. A bill and its share in one clause: the share is the amount after the share phrase.
        if (shareMarker.hasMatch() && hits.size() == 2) {
            const bool shareIsSecond = shareMarker.capturedStart() < hits[1].start;
            const AmountHit& share = shareIsSecond ? hits[1] : hits[0];
            const AmountHit& total = shareIsSecond ? hits[0] : hits[1];
            if (isShareOf(share, total.amountMinor, total.currency)) {
                CandidateInput in =
                    make(clause, share, Json{{payload_key::split, splitMap(total.amountMinor, share.amountMinor)}}, 0,
                         false);
                in.describeFrom = billWords(clause, share, total, shareMarker);
                candidates.append(candidate(in));
                continue;
            }
        }

        // 3. Half and half, or a group of people sharing evenly, for the clause that says so (or a sentence of one
        // amount that does). An amount that does not divide evenly is not split.
        const QString& shareText = singleAmount ? text : clause;
        const qint64 people = groupSize(shareText);
        const qint64 parts = people >= 2                                                        ? people
                             : (singleAmount ? sentenceHalves : matches(halfShareRe(), clause)) ? 2
                                                                                                : 0;
        if (hits.size() == 1 && parts >= 2 && !sentenceHasShare && hits.first().amountMinor % parts == 0) {
            const AmountHit& whole = hits.first();
            AmountHit part = whole;
            part.amountMinor = whole.amountMinor / parts;
            candidates.append(
                candidate(make(clause, part, Json{{payload_key::split, splitMap(whole.amountMinor, part.amountMinor)}},
                               0, singleAmount)));
            continue;
        }

        // 4. One candidate per amount, each with the text between its neighbours.
        for (qsizetype k = 0; k < hits.size(); ++k) {
            const qsizetype from = k == 0 ? 0 : hits[k - 1].end;
            const qsizetype to = k + 1 == hits.size() ? clause.size() : hits[k + 1].start;
            if (k > 0 && matches(correctionRe(), clause.mid(hits[k - 1].end, hits[k].start - hits[k - 1].end))) {
                correctAmount(candidates.last(), hits[k]); // 「午饭25 不对 28」
                continue;
            }
            const QString segment = clause.mid(from, std::max<qsizetype>(0, to - from));
            candidates.append(candidate(make(segment, hits[k], std::nullopt, from, singleAmount)));
        }
    }
    return candidates;
}

} // namespace

InterpretResult RuleInterpreter::interpretSync(const QString& text, const InterpretContext& context) const {
    try {
        const QString t = normalize(text);
        if (t.isEmpty()) {
            return InterpretResult::emptyChat();
        }
        if (hasAny(t, rule_words::voidWords())) {
            return modify(t, context, true);
        }
        if (hasAny(t, rule_words::updateMarkers())) {
            // 「微信付的」 may close a new record; it is an edit only when the sentence points at a record (「那笔」,
            // 「上一笔」 ...) or holds no amount. 「刚才」 and 「刚刚」 alone only date the sentence:
            // 「刚才打车36，微信付的」 is a new expense.
            if (!matches(weakUpdateRe(), t) || pointsAtRecord(t) || extractAmounts(t).isEmpty() ||
                namesOnlyTheAccount(t, context)) {
                return modify(t, context, false);
            }
        }
        if (matches(notButRe(), t)) {
            return modify(t, context, false);
        }
        if (isQuery(t)) {
            return query(t, context);
        }
        if (matches(planRe(), t) && !matches(doneRe(), t)) {
            return InterpretResult::emptyChat();
        }
        QList<DraftCandidate> candidates = parseTransactions(t, context);
        if (candidates.isEmpty()) {
            return InterpretResult::emptyChat();
        }
        InterpretResult result;
        result.intent = Intent::proposeTransactions;
        result.drafts = std::move(candidates);
        result.interpreter = kRuleInterpreterName;
        return result;
    } catch (const std::exception&) {
        // Interpretation is a best guess; a failure inside it leaves the sentence to the conversation as chat.
        return InterpretResult::emptyChat();
    }
}

QString RuleInterpreter::normalize(const QString& text) {
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u >= 0xFF10 && u <= 0xFF19) {
            ch = QChar(char16_t(u'0' + (u - 0xFF10)));
        } else if (u == 0xFF0E) {
            ch = QChar(u'.');
        }
    }
    return trimmed(out);
}

QList<DraftCandidate> RuleInterpreter::parseTransactions(const QString& text, const InterpretContext& context) {
    return transactionsOf(text, context);
}

std::optional<QString> RuleInterpreter::typeOf(const QString& text) {
    if (hasAny(text, rule_words::refundWords())) {
        return kTypeRefund;
    }
    if (hasAny(text, rule_words::transferWords()) || matches(transferFromRe(), text) || matches(cardRepaidRe(), text) ||
        matches(accountToppedUpRe(), text) || matches(transferIntoRe(), text) || matches(borrowFromRe(), text) ||
        text.contains(kLentToWord) || matches(lentToRe(), text)) {
        return kTypeTransfer;
    }
    if (hasAny(text, rule_words::incomeWords()) && !matches(payeeReceivedRe(), text) &&
        !matches(sentToSomeoneRe(), text)) {
        return kTypeIncome;
    }
    return std::nullopt;
}

std::pair<std::optional<QString>, std::optional<QString>>
RuleInterpreter::transferAccounts(const QString& clause, const QList<AccountRef>& named,
                                  const InterpretContext& context) {
    if (named.size() >= 2) {
        if (paidFrom(clause, named[1]) && !paidFrom(clause, named[0])) {
            return {named[1].id, named[0].id}; // 「还信用卡，用支付宝付了500」
        }
        return {named[0].id, named[1].id};
    }
    if (named.isEmpty()) {
        const std::optional<QString> cash = cashAccountId(context);
        if (cash && matches(withdrawalRe(), clause) && !matches(intoAccountRe(), clause) &&
            context.defaultAccountId != cash) {
            return {context.defaultAccountId, cash};
        }
        return {context.defaultAccountId, std::nullopt};
    }
    const AccountRef& only = named.first();
    const std::optional<QString> cash = cashAccountId(context);
    const bool into = matches(intoAccountRe(), clause);
    // Cash taken out goes into the cash account: 「从银行卡取现」, 「取了500现金」.
    if (cash && !into && only.id == *cash && matches(takeRe(), clause) && context.defaultAccountId != cash) {
        return {context.defaultAccountId, cash};
    }
    if (cash && !into && only.id != *cash && matches(withdrawalRe(), clause)) {
        return {only.id, cash};
    }
    if (paidFrom(clause, only)) {
        return {only.id, std::nullopt}; // 「用支付宝还信用卡」 pays out of 支付宝
    }
    if (!into && matches(outOfAccountRe(), clause)) {
        return {only.id, std::nullopt};
    }
    if (context.defaultAccountId == only.id) {
        return {std::nullopt, only.id}; // no account pays into itself
    }
    return {context.defaultAccountId, only.id};
}

std::optional<QString> RuleInterpreter::describe(const QString& segment, const AmountHit& hit, qsizetype segOffset,
                                                 const InterpretContext& context) {
    QString s = segment;
    const qsizetype a = hit.start - segOffset;
    const qsizetype b = hit.end - segOffset;
    if (a >= 0 && b <= s.size() && a <= b) {
        s = s.left(a) + s.mid(b);
    }
    s.remove(payWithRe());
    for (const AccountRef& account : context.accounts) {
        if (!account.name.isEmpty()) {
            s.remove(account.name);
        }
    }
    s.remove(clockTimeRe());
    s.remove(fillerRe());
    s.remove(trailingWordsRe());
    s.replace(whiteSpaceRunRe(), kBlank);
    s = trimmed(s);
    if (s.isEmpty() || matches(punctuationOnlyRe(), s)) {
        return std::nullopt;
    }
    if (s.size() > kDescriptionMaxLength) {
        // Never leave half of a surrogate pair at the cut.
        const qsizetype keep =
            s.at(kDescriptionMaxLength - 1).isHighSurrogate() ? kDescriptionMaxLength - 1 : kDescriptionMaxLength;
        s.truncate(keep);
    }
    return s;
}

bool RuleInterpreter::hasAny(const QString& text, const QStringList& words) {
    return std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return text.contains(w); });
}

} // namespace tavrin
