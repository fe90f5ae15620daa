// Corrections and voids of an earlier record: which record is meant, what changes, and the candidate.

#include "common/dates.h"
#include "common/json.h"
#include "common/regex.h"
#include "interpreter/rule/amount_extractor.h"
#include "interpreter/rule/date_extractor.h"
#include "interpreter/rule/rule_interpreter.h"
#include "ledger_core/models/enums.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

#define TAVRIN_PATTERN(name, pattern)                                                                                  \
    const QRegularExpression& name() {                                                                                 \
        static const QRegularExpression re = ecmaRegex(pattern);                                                       \
        return re;                                                                                                     \
    }

// Tried on the text before an amount: the amount is the new value (「改成30」, 「应该是30」, 「改30」, 「不是45是54」).
TAVRIN_PATTERN(newValueRe, u"(改成|改为|改到|换成|应该是|其实是|金额是|改|不是\\S{1,12}是)\\s*$")
// Tried on the text after the marker: the record becomes a transfer.
TAVRIN_PATTERN(becomesTransferRe, u"转账|是转的|转到")
// Tried on the whole text, like the patterns below.
TAVRIN_PATTERN(becomesIncomeRe, u"是收入|不是支出")
// The account changes. 「改成」 and 「改为」 count when the rest names an account: 「那笔改成支付宝」; so does
// 「付的」: 「那笔是支付宝付的」.
TAVRIN_PATTERN(accountChangeRe, u"记到|改到|账户|换成|用的是|是用|改成|改为|付的")
TAVRIN_PATTERN(timeChangeRe, u"时间|日期")
// 「是支付宝付的」: the account stands before the marker 付的.
TAVRIN_PATTERN(paidWithBeforeMarkerRe, u"是\\S{1,8}付的")

#undef TAVRIN_PATTERN

const QString kTransferWord = u"转账"_s;
// An account is meant, not a category (「那笔账户改成现金」).
const QString kAccountWord = u"账户"_s;

bool matches(const QRegularExpression& re, const QString& text) {
    return re.match(text).hasMatch();
}

// The category kind to look a corrected category up in. The recent records carry magnitudes and no type, so an
// income record is told by its category: one whose category is an income category of the context. Without a
// target, expense categories are asked.
QString categoryTypeOf(const RecentTransaction* target, const InterpretContext& context) {
    if (target && target->categoryId) {
        const CategoryRef* category = RuleInterpreter::catRef(context, *target->categoryId);
        if (category && category->type == kTypeIncome) {
            return kTypeIncome;
        }
    }
    return kTypeExpense;
}

// {"kind", "target_transaction_id", then the entries}, confidence 0.7, nothing missing, no notes.
DraftCandidate editCandidate(DraftKind kind, const QString& targetId, const Json& entries) {
    DraftCandidate c;
    c.payload[payload_key::kind] = toStd(dbName(kind));
    c.payload[payload_key::targetTransactionId] = toStd(targetId);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        c.payload[it.key()] = it.value();
    }
    c.confidence = kEditConfidence;
    return c;
}

} // namespace

std::optional<QString> RuleInterpreter::afterMarker(const QString& text) {
    qsizetype best = -1;
    qsizetype bestLength = 0;
    for (const QString& marker : rule_words::updateMarkers()) {
        const qsizetype at = text.indexOf(marker);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            bestLength = marker.size();
        }
    }
    if (best < 0) {
        return std::nullopt;
    }
    return text.mid(best + bestLength);
}

QString RuleInterpreter::d(const QDateTime& time) {
    return isoDate(time.date());
}

InterpretResult RuleInterpreter::modify(const QString& text, const InterpretContext& context, bool isVoid) const {
    const QDateTime now = context.wallNow();
    const QList<AmountHit> hits = extractAmounts(text);

    // New values follow a marker (「改成53」); every other amount quotes the old record (「把35那笔」).
    QList<AmountHit> newAmounts;
    QList<AmountHit> oldAmounts;
    for (const AmountHit& hit : hits) {
        (matches(newValueRe(), text.left(hit.start)) ? newAmounts : oldAmounts).append(hit);
    }

    // A day after the marker, without 时间 or 日期, is the new date (「刚记的那个改到昨天」), not the day of the record
    // meant. With those words the day both selects the record and becomes its new time.
    const std::optional<QString> marked = afterMarker(text);
    const DateHit newDate = extractDateTime(marked.value_or(QString()), now);
    const bool datesAfterMarker = !isVoid && marked && newDate.dateExplicit && !matches(timeChangeRe(), text);
    const DateHit date = extractDateTime(datesAfterMarker ? text.left(text.size() - marked->size()) : text, now);
    const bool mostRecent = hasAny(text, rule_words::recencyWords()) || (oldAmounts.isEmpty() && !date.dateExplicit);
    const std::optional<qint64> oldAmount =
        oldAmounts.isEmpty() ? std::nullopt : std::optional<qint64>(oldAmounts.first().amountMinor);
    const std::optional<QString> localDate = date.dateExplicit ? std::optional<QString>(d(date.time)) : std::nullopt;

    // The newest recent record that has the quoted amount and the named day, where the sentence gives them.
    const RecentTransaction* target = nullptr;
    for (const RecentTransaction& r : context.recent) {
        if ((!oldAmount || r.amountMinor == *oldAmount) && (!localDate || r.localDate == *localDate)) {
            target = &r;
            break;
        }
    }

    TargetHint hint;
    hint.transactionId = target ? std::optional<QString>(target->id) : std::nullopt;
    hint.amountMinor = oldAmount;
    hint.localDate = localDate;
    hint.mostRecent = mostRecent;

    InterpretResult result;
    result.interpreter = kRuleInterpreterName;
    result.target = hint;

    if (isVoid) {
        Json patch = Json::object();
        patch[payload_key::reason] = toStd(text);
        result.intent = Intent::proposeVoid;
        if (target) {
            result.drafts.append(editCandidate(DraftKind::void_, target->id, patch));
        } else {
            result.notes.append(kNoteTargetNotResolved);
        }
        result.patch = std::move(patch);
        return result;
    }

    const QString rest = marked.value_or(text);
    Json patch = Json::object();
    if (matches(becomesTransferRe(), rest)) {
        patch[payload_key::type] = toStd(kTypeTransfer);
        patch[payload_key::categoryId] = nullptr;
        const QList<AccountRef> accounts = accountsIn(rest, context);
        if (!accounts.isEmpty()) {
            patch[payload_key::toAccountId] = toStd(accounts.first().id);
        }
    } else if (matches(becomesIncomeRe(), text) && !text.contains(kTransferWord)) {
        patch[payload_key::type] = toStd(kTypeIncome);
        if (const std::optional<CategoryChoice> category = categoryOf(rest, context, kTypeIncome)) {
            patch[payload_key::categoryId] = toStd(category->categoryId);
        }
    } else {
        QList<AccountRef> accounts = accountsIn(rest, context);
        if (accounts.isEmpty() && matches(paidWithBeforeMarkerRe(), text)) {
            accounts = accountsIn(text, context);
        }
        if (!accounts.isEmpty() && matches(accountChangeRe(), text)) {
            patch[payload_key::accountId] = toStd(accounts.first().id);
        }
        if (const std::optional<CategoryChoice> category = categoryOf(rest, context, categoryTypeOf(target, context));
            category && !text.contains(kAccountWord)) {
            patch[payload_key::categoryId] = toStd(category->categoryId);
        }
        if (!newAmounts.isEmpty()) {
            patch[payload_key::amountMinor] = newAmounts.last().amountMinor;
        }
        if (datesAfterMarker) {
            patch[payload_key::occurredAt] =
                toStd(toOccurredAt(newDate.time, context.tzOffsetMinutes).toIso8601String());
        } else if (matches(timeChangeRe(), text) && date.dateExplicit) {
            patch[payload_key::occurredAt] = toStd(toOccurredAt(date.time, context.tzOffsetMinutes).toIso8601String());
        }
    }

    result.intent = Intent::proposeUpdate;
    if (target && !patch.empty()) {
        result.drafts.append(editCandidate(DraftKind::update, target->id, patch));
    }
    if (!target) {
        result.notes.append(kNoteTargetNotResolved);
    }
    if (patch.empty()) {
        result.notes.append(kNoteNoPatchRecognized);
    }
    result.patch = std::move(patch);
    return result;
}

} // namespace tavrin
