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
    static const QStringList words{u"删掉"_s, u"删除"_s, u"作废"_s,     u"不算"_s,    u"撤销"_s,
                                   u"删了"_s, u"去掉"_s, u"取消那笔"_s, u"取消刚才"_s};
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
    static const QStringList words{u"转账"_s,   u"转到"_s, u"转入"_s, u"转给自己"_s, u"还信用卡"_s, u"还花呗"_s,
                                   u"还白条"_s, u"还款"_s, u"存了"_s, u"存入"_s,     u"存进"_s,     u"取了"_s,
                                   u"取现"_s,   u"取钱"_s, u"提现"_s, u"充到"_s,     u"充值到"_s,   u"转出"_s};
    return words;
}

const QStringList& incomeWords() {
    static const QStringList words{u"工资"_s,   u"发工资"_s, u"发了工资"_s, u"奖金"_s, u"到账"_s, u"收到"_s,
                                   u"收了"_s,   u"入账"_s,   u"报销到"_s,   u"退税"_s, u"利息"_s, u"分红"_s,
                                   u"收益"_s,   u"赚了"_s,   u"兼职"_s,     u"稿费"_s, u"发薪"_s, u"给我转"_s,
                                   u"转给我"_s, u"打给我"_s, u"收款"_s,     u"进账"_s, u"赚"_s,   u"卖了"_s};
    return words;
}

} // namespace rule_words

namespace {

// Clause separators.
TAVRIN_PATTERN(clauseSplitRe, u"[，,。；;、\\n]|然后|还有|另外|以及|接着|之后")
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
TAVRIN_PATTERN(trailingWordsRe,
               u"(花了|花|付了|付|支付了|支付|消费了|消费|元|块钱|块|钱|人民币|的|了|吧|呀|啊|哦|嗯|\\s)+$")
TAVRIN_PATTERN(punctuationOnlyRe, u"^[，,。；;、]+$")
TAVRIN_PATTERN(whiteSpaceRunRe, u"\\s+")
// Types.
TAVRIN_PATTERN(transferFromRe, u"从\\S{1,8}(转|取|提)")
TAVRIN_PATTERN(transferIntoRe, u"转\\s*[\\d一二两三四五六七八九十百千万.,]+\\s*(元|块钱|块)?\\s*(到|进|入)")
TAVRIN_PATTERN(borrowFromRe, u"(跟|向|找|问)\\S{1,6}借了?")
TAVRIN_PATTERN(lentToRe, u"借了\\S{0,6}给")
TAVRIN_PATTERN(payeeReceivedRe,
               u"(房东|老板|商家|店家|他|她|对方|平台|银行|医院|学校|公司|司机|物业|中介|客服|老师|师傅)"
               u"\\s*(收了|收到|收走|扣了|收款|收)")
TAVRIN_PATTERN(sentToSomeoneRe, u"给\\S{1,4}(发|转|打)")
// Directions of a transfer with one named account.
TAVRIN_PATTERN(intoAccountRe, u"还|存|充|转到|转入|转给")
TAVRIN_PATTERN(outOfAccountRe, u"取|提现|转出")
// Spending verbs: a clause with one of its own is not given the type that another clause names.
TAVRIN_PATTERN(spendingVerbRe, u"花|买|付|消费|吃|喝|交了|缴|订|打车")
// The word that introduces a bill's total right before its amount (「一共300」).
TAVRIN_PATTERN(totalWordBeforeRe, u"(一共|总共|合计|共计|总计|共)\\s*$")

const QString kBlank = u" "_s;
const QString kLentToWord = u"借给"_s;
constexpr qsizetype kDescriptionMaxLength = 40;

bool matches(const QRegularExpression& re, const QString& text) {
    return re.match(text).hasMatch();
}

// A recency word that names a record rather than only a moment (刚才 and 刚刚 also just date a new record).
bool pointsAtRecord(const QString& text) {
    static const QStringList momentWords{u"刚才"_s, u"刚刚"_s};
    const QStringList& words = rule_words::recencyWords();
    return std::any_of(words.cbegin(), words.cend(),
                       [&](const QString& w) { return !momentWords.contains(w) && text.contains(w); });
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
    // The text and hit the description is read from when it is not the segment (a bill and its share in one clause:
    // the total and the share phrase are left out); the hit's positions are relative to that text.
    std::optional<std::pair<QString, AmountHit>> describeFrom;
};

DraftCandidate candidate(const CandidateInput& in) {
    const InterpretContext& context = in.context;

    // Base: how the amount was recognised.
    double c = in.hit.kind == kAmountKindExplicit ? 0.4 : in.hit.kind == kAmountKindVerb ? 0.35 : 0.2;

    // Type: the segment's own, else the clause's, else the sentence's, unless the clause has a spending verb of its
    // own (「收到工资8000，然后买菜50」: the groceries stay an expense).
    std::optional<QString> found = RuleInterpreter::typeOf(in.segment);
    if (!found) {
        found = RuleInterpreter::typeOf(in.clause);
    }
    if (!found && !matches(spendingVerbRe(), in.clause)) {
        found = in.sentenceType;
    }
    QString type;
    if (found) {
        type = *found;
        c = c + 0.15;
    } else {
        type = kTypeExpense;
        c = c + 0.1;
    }

    // Date: the segment's own when it names a day or a time, else the sentence's.
    const DateHit own = extractDateTime(in.segment, in.now);
    const DateHit& date = (own.dateExplicit || own.timeExplicit) ? own : in.sentenceDate;
    c = c + (date.dateExplicit ? 0.15 : 0.05);
    const QString occurredAt = toOccurredAt(date.time, context.tzOffsetMinutes).toIso8601String();

    // Accounts the text names, nearest first.
    QList<AccountRef> named = RuleInterpreter::accountsIn(in.segment, context);
    if (named.isEmpty()) {
        named = RuleInterpreter::accountsIn(in.clause, context);
    }
    if (named.isEmpty()) {
        named = RuleInterpreter::accountsIn(in.sentence, context);
    }

    QStringList missing;
    QStringList notes;
    std::optional<QString> accountId;
    std::optional<QString> toAccountId;
    double d = c + 0.1;
    if (type == kTypeTransfer) {
        std::tie(accountId, toAccountId) = RuleInterpreter::transferAccounts(in.clause, named, context);
        if (!accountId) {
            missing.append(QString::fromLatin1(payload_key::accountId));
        }
        if (!toAccountId) {
            missing.append(QString::fromLatin1(payload_key::toAccountId));
        }
        if (!accountId || !toAccountId) {
            d = c;
        }
    } else if (!named.isEmpty()) {
        accountId = named.first().id;
    } else if (context.defaultAccountId) {
        accountId = context.defaultAccountId;
        notes.append(kNoteAccountDefault);
        d = c + 0.05;
    } else {
        missing.append(QString::fromLatin1(payload_key::accountId));
        d = c;
    }

    // Category and merchant, for expenses and incomes.
    const bool hasCategory = type == kTypeExpense || type == kTypeIncome;
    std::optional<QString> categoryId;
    std::optional<QString> merchant;
    if (hasCategory) {
        std::optional<CategoryChoice> choice = RuleInterpreter::categoryOf(in.segment, context, type);
        if (!choice) {
            choice = RuleInterpreter::categoryOf(in.clause, context, type);
        }
        if (!choice && in.singleAmount) {
            choice = RuleInterpreter::categoryOf(in.sentence, context, type);
        }
        if (choice) {
            categoryId = choice->categoryId;
            merchant = choice->merchant;
            if (choice->accountId && named.isEmpty()) {
                // The remembered account replaces the default one, so the default's note and a missing account no
                // longer apply.
                accountId = choice->accountId;
                notes.removeAll(kNoteAccountDefault);
                missing.removeAll(QString::fromLatin1(payload_key::accountId));
            }
            d = d + 0.25;
        } else {
            categoryId = context.fallbackCategoryId(type);
            if (categoryId) {
                notes.append(kNoteCategoryFallback);
            } else {
                missing.append(QString::fromLatin1(payload_key::categoryId));
            }
        }
    }

    // Refund target among the recent records, newest first.
    const bool isRefund = type == kTypeRefund;
    std::optional<QString> refundOfId;
    if (isRefund) {
        QList<const RecentTransaction*> qualifying;
        for (const RecentTransaction& r : context.recent) {
            if (r.amountMinor >= in.hit.amountMinor && r.currency == in.hit.currency) {
                qualifying.append(&r);
            }
        }
        if (qualifying.size() == 1 ||
            (qualifying.size() > 1 && qualifying.first()->amountMinor == in.hit.amountMinor)) {
            refundOfId = qualifying.first()->id;
            d = d + 0.1;
        } else {
            missing.append(QString::fromLatin1(payload_key::refundOfId));
        }
    }

    std::optional<QString> description =
        in.describeFrom ? RuleInterpreter::describe(in.describeFrom->first, in.describeFrom->second, 0, context)
                        : RuleInterpreter::describe(in.segment, in.hit, in.segOffset, context);
    if (!description && categoryId) {
        description = RuleInterpreter::categoryName(context, *categoryId);
    }

    Json payload = Json::object();
    payload[payload_key::type] = toStd(type);
    payload[payload_key::amountMinor] = in.hit.amountMinor;
    payload[payload_key::currency] = toStd(in.hit.currency);
    payload[payload_key::accountId] = stringOrNull(accountId);
    if (type == kTypeTransfer) {
        payload[payload_key::toAccountId] = stringOrNull(toAccountId);
    }
    if (hasCategory) {
        payload[payload_key::categoryId] = stringOrNull(categoryId);
    }
    if (merchant) {
        payload[payload_key::merchant] = toStd(*merchant);
    }
    payload[payload_key::description] = stringOrNull(description);
    payload[payload_key::occurredAt] = toStd(occurredAt);
    if (isRefund) {
        payload[payload_key::refundOfId] = stringOrNull(refundOfId);
    }
    if (in.extra) {
        payload[payload_key::metadata] = *in.extra;
    }

    DraftCandidate out;
    out.payload = std::move(payload);
    out.confidence = std::clamp(d, 0.0, 0.98);
    out.missing = std::move(missing);
    out.notes = std::move(notes);
    return out;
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

QList<DraftCandidate> transactionsOf(const QString& text, const InterpretContext& context) {
    const QDateTime now = context.wallNow();
    const qsizetype n = extractAmounts(text).size();
    const DateHit sentenceDate = extractDateTime(n >= 2 ? stripPeriods(text) : text, now);
    const std::optional<QString> sentenceType = RuleInterpreter::typeOf(text);
    const bool singleAmount = n == 1;

    QStringList clauses;
    for (const QString& piece : text.split(clauseSplitRe())) {
        const QString clause = trimmed(piece);
        if (!clause.isEmpty()) {
            clauses.append(clause);
        }
    }

    const bool sentenceHasShare = matches(splitShareRe(), text);
    const bool sentenceHalves = matches(halfShareRe(), text);

    QList<DraftCandidate> candidates;
    for (const QString& clause : clauses) {
        const QList<AmountHit> hits = extractAmounts(clause);
        if (hits.isEmpty()) {
            continue;
        }
        const auto make = [&](QString segment, const AmountHit& hit, std::optional<Json> extra, qsizetype segOffset,
                              bool single) {
            return CandidateInput{std::move(segment), hit, clause,           text,      context, sentenceDate,
                                  sentenceType,       now, std::move(extra), segOffset, single,  std::nullopt};
        };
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

        // 3. Half and half, for the clause that says so (or a sentence of one amount that does).
        if (hits.size() == 1 && (singleAmount ? sentenceHalves : matches(halfShareRe(), clause)) && !sentenceHasShare &&
            hits.first().amountMinor % 2 == 0) {
            const AmountHit& whole = hits.first();
            AmountHit half = whole;
            half.amountMinor = whole.amountMinor / 2;
            candidates.append(
                candidate(make(clause, half, Json{{payload_key::split, splitMap(whole.amountMinor, half.amountMinor)}},
                               0, singleAmount)));
            continue;
        }

        // 4. One candidate per amount, each with the text between its neighbours.
        for (qsizetype k = 0; k < hits.size(); ++k) {
            const qsizetype from = k == 0 ? 0 : hits[k - 1].end;
            const qsizetype to = k + 1 == hits.size() ? clause.size() : hits[k + 1].start;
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
            if (!matches(weakUpdateRe(), t) || pointsAtRecord(t) || extractAmounts(t).isEmpty()) {
                return modify(t, context, false);
            }
        }
        if (isQuery(t)) {
            return query(t, context);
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
    if (hasAny(text, rule_words::transferWords()) || matches(transferFromRe(), text) ||
        matches(transferIntoRe(), text) || matches(borrowFromRe(), text) || text.contains(kLentToWord) ||
        matches(lentToRe(), text)) {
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
        return {named[0].id, named[1].id};
    }
    if (named.isEmpty()) {
        return {context.defaultAccountId, std::nullopt};
    }
    const AccountRef& only = named.first();
    if (!matches(intoAccountRe(), clause) && matches(outOfAccountRe(), clause)) {
        return {only.id, std::nullopt};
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
