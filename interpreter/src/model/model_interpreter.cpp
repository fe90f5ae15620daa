/*
 * Turns a sentence into an interpretation with a chat model. buildSystemPrompt writes the ledger
 * context and output protocol into a system prompt; run sends it with the sentence; parseModelJson
 * converts the JSON object in the reply into an InterpretResult. Parsing is lenient: AnswerReader
 * resolves names to ids through the context and records a note for amounts and times it cannot
 * read, rather than failing, while a wrong kind for confidence, the transactions list or a filter
 * list throws TypeError. Each intent has its own builder: create candidates, query filters with
 * resolved ids, or update and void drafts tied to a recent transaction found by targetOf.
 */
#include "interpreter/model/model_interpreter.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "interpreter/rule/category_chooser.h"
#include "interpreter/rule/rule_interpreter.h"
#include "ledger_core/create_payload.h"
#include "ledger_core/models/enums.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"
#include "providers/provider_tools.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Keys of the output protocol beyond the payload keys.
namespace protocol_key {
constexpr char intent[] = "intent";
constexpr char transactions[] = "transactions";
constexpr char query[] = "query";
constexpr char target[] = "target";
constexpr char patch[] = "patch";
constexpr char reason[] = "reason";
constexpr char amount[] = "amount";
constexpr char split[] = "split";
constexpr char confidence[] = "confidence";
constexpr char filter[] = "filter";
constexpr char categoryIds[] = "category_ids";
constexpr char accountIds[] = "account_ids";
constexpr char transactionId[] = "transaction_id";
constexpr char mostRecent[] = "most_recent";
constexpr char date[] = "date";
} // namespace protocol_key

// Patch keys whose values must be texts (or null) for a draft to be proposed; any other kind is left out.
constexpr const char* kPatchTextKeys[] = {payload_key::type, payload_key::currency, payload_key::merchant,
                                          payload_key::description, payload_key::refundOfId};

// Type given to a transaction element that names none.
const QString kDefaultTxType = kTypeExpense;

// The entry under key, or nullptr when it is absent or null.
const Json* field(const Json& object, const char* key) {
    // A non-object reads as having no entries, so callers may pass any value without checking its
    // kind first.
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

// The entry as a text; absent, null and any other kind read as none.
std::optional<QString> textField(const Json& object, const char* key) {
    const Json* value = field(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return fromStd(value->get_ref<const std::string&>());
}

[[noreturn]] void wrongKind(const char* key, const QString& expected, const Json& value) {
    // Example: a confidence of "high" throws "confidence must be a number, got " followed by the
    // JSON kind's name.
    throw TypeError(QString::fromLatin1(key) + u" must be "_s + expected + u", got "_s + jsonKindName(value));
}

// The text of a value as a note quotes it: a text as it is, anything else as JSON.
QString valueText(const Json& value) {
    return value.is_string() ? fromStd(value.get_ref<const std::string&>()) : dumpJson(value);
}

Json textOrNull(const std::optional<QString>& s) {
    return s ? Json(toStd(*s)) : Json(nullptr);
}

Json minorOrNull(const std::optional<qint64>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Reads the parts of one answer; collects the notes of values it could not use.
class AnswerReader {
public:
    explicit AnswerReader(const InterpretContext& context) : m_context(context) {}

    QStringList& notes() { return m_notes; }

    // An amount in major units (a JSON integer 28 is 28.00, never 28 minor units) as minor units of currency.
    std::optional<qint64> minor(const Json* value, const QString& currency) {
        if (value == nullptr || value->is_null()) {
            return std::nullopt;
        }
        // Booleans, lists and objects read as no amount without a note; only a number or text that
        // fails to parse leaves a note.
        if (!value->is_number() && !value->is_string()) {
            return std::nullopt;
        }
        try {
            // A parse failure, including an out-of-range real from decimalText, becomes a note and
            // no amount instead of an exception.
            return Money::parse(decimalText(*value, currency), currency).amountMinor();
        } catch (const Error&) {
            m_notes.append(kNoteAmountUnparsable + valueText(*value));
            return std::nullopt;
        }
    }

    // An ISO 8601 time, given the context's offset when it has none, in the ledger's text form.
    std::optional<QString> when(const Json* value) {
        // An empty text reads as no time, without a note.
        if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
            return std::nullopt;
        }
        const QString text = fromStd(value->get_ref<const std::string&>());
        try {
            // An unparsable time leaves a note; the caller then falls back to the context's
            // current time.
            return OccurredAt::parse(text, m_context.tzOffsetMinutes).toIso8601String();
        } catch (const Error&) {
            m_notes.append(kNoteOccurredAtUnparsable + text);
            return std::nullopt;
        }
    }

    // An account id: the text itself when it is one, else the id of the (last) account of that name.
    std::optional<QString> accId(const Json* value) const {
        const std::optional<QString> text = nonEmptyText(value);
        if (!text) {
            return std::nullopt;
        }
        std::optional<QString> byName;
        // An id match returns at once; name matches keep scanning, so the last account of that
        // name wins. Example: accounts a1 and a2 both named "Cash": "Cash" gives a2, "a1" gives
        // a1.
        for (const AccountRef& a : m_context.accounts) {
            if (a.id == *text) {
                return a.id;
            }
            if (a.name == *text) {
                byName = a.id;
            }
        }
        return byName;
    }

    // A category id, the same way.
    std::optional<QString> catId(const Json* value) const {
        const std::optional<QString> text = nonEmptyText(value);
        if (!text) {
            return std::nullopt;
        }
        std::optional<QString> byName;
        // Same rule as accId: an id wins at once, and among name matches the last one wins.
        for (const CategoryRef& c : m_context.categories) {
            if (c.id == *text) {
                return c.id;
            }
            if (c.name == *text) {
                byName = c.id;
            }
        }
        return byName;
    }

private:
    static std::optional<QString> nonEmptyText(const Json* value) {
        // Non-texts and empty texts both read as nothing to resolve.
        if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
            return std::nullopt;
        }
        return fromStd(value->get_ref<const std::string&>());
    }

    // The decimal text Money::parse reads: a text as it is, an integer by its digits, a real written with the
    // currency's number of fraction digits (to the nearest such value). Throws for what cannot be money.
    static QString decimalText(const Json& value, const QString& currency) {
        if (value.is_string()) {
            return fromStd(value.get_ref<const std::string&>());
        }
        if (value.is_number_unsigned()) {
            return QString::number(value.get<quint64>());
        }
        if (value.is_number_integer()) {
            return QString::number(value.get<qint64>());
        }
        // Only reals reach this point; integers and texts pass through without rounding.
        const int digits = Currency::minorUnitOf(currency);
        const double x = value.get<double>();
        // A real whose minor units cannot be held is refused before it is written out digit by digit.
        if (!fitsInt64(x * std::pow(10.0, digits))) {
            throw FormatError(kMoneyOutOfRange + dumpJson(value));
        }
        // Example: 12.3 with two fraction digits is written "12.30".
        return QString::number(x, 'f', digits);
    }

    const InterpretContext& m_context;
    QStringList m_notes;
};

Intent intentOf(const Json& json) {
    // A missing, non-text or unknown intent reads as chat.
    const QString name = textField(json, protocol_key::intent).value_or(QString());
    if (name == model_intent::proposeTransactions) {
        return Intent::proposeTransactions;
    }
    if (name == model_intent::query) {
        return Intent::query;
    }
    if (name == model_intent::proposeUpdate) {
        return Intent::proposeUpdate;
    }
    if (name == model_intent::proposeVoid) {
        return Intent::proposeVoid;
    }
    return Intent::chat;
}

double confidenceOf(const Json& element) {
    const Json* value = field(element, protocol_key::confidence);
    if (value == nullptr) {
        // Absence gives the default; a value that is not a number throws and drops the whole
        // answer.
        return kModelDefaultConfidence;
    }
    if (!value->is_number()) {
        wrongKind(protocol_key::confidence, u"a number"_s, *value);
    }
    // Example: -1 becomes 0, and any value above kModelMaxConfidence becomes that cap.
    return std::clamp(value->get<double>(), 0.0, kModelMaxConfidence);
}

// One element of "transactions" as a create candidate.
DraftCandidate transactionCandidate(const Json& element, AnswerReader& reader, const InterpretContext& context) {
    const QString type = textField(element, payload_key::type).value_or(kDefaultTxType);
    // The code is upper-cased and kept in the payload even when unknown; the amount is then parsed
    // with the default currency's rules.
    const QString currency = textField(element, payload_key::currency).value_or(kDefaultCurrency).toUpper();
    const QString amountCurrency = Currency::isKnown(currency) ? currency : kDefaultCurrency;

    const Json* amountValue = field(element, payload_key::amountMinor);
    // amount_minor is read first and amount only when it is absent; both are read as major units.
    if (amountValue == nullptr) {
        amountValue = field(element, protocol_key::amount);
    }
    const std::optional<qint64> amount = reader.minor(amountValue, amountCurrency);

    std::optional<QString> accountId = reader.accId(field(element, payload_key::accountId));
    if (!accountId) {
        // The default account fills in only when the model gave no account that resolves.
        accountId = context.defaultAccountId;
    }

    // Only expense and income carry a category key; transfer, refund and other types get none.
    const bool hasCategory = type == kTypeExpense || type == kTypeIncome;
    std::optional<QString> categoryId;
    if (hasCategory) {
        categoryId = reader.catId(field(element, payload_key::categoryId));
        if (!categoryId) {
            // An unresolved category falls back to the "other" category of the type, which may
            // also be none.
            categoryId = context.fallbackCategoryId(type);
        }
    }

    Json payload = Json::object();
    payload[payload_key::type] = toStd(type);
    // The amount key is always written, as null when unread, so the payload shape does not depend
    // on the answer.
    payload[payload_key::amountMinor] = minorOrNull(amount);
    payload[payload_key::currency] = toStd(currency);
    payload[payload_key::accountId] = textOrNull(accountId);
    if (type == kTypeTransfer) {
        // Only transfers get a target account; one that does not resolve is written as null.
        payload[payload_key::toAccountId] = textOrNull(reader.accId(field(element, payload_key::toAccountId)));
    }
    if (hasCategory) {
        payload[payload_key::categoryId] = textOrNull(categoryId);
    }
    if (const std::optional<QString> merchant = textField(element, payload_key::merchant);
        merchant && !merchant->isEmpty()) {
        payload[payload_key::merchant] = toStd(*merchant);
    }
    // A description that is not a text would stop the draft from being proposed: it reads as none.
    payload[payload_key::description] = textOrNull(textField(element, payload_key::description));
    std::optional<QString> occurredAt = reader.when(field(element, payload_key::occurredAt));
    if (!occurredAt) {
        // The context's current time is used when the model gave no time or an unparsable one.
        occurredAt = OccurredAt(context.now, context.tzOffsetMinutes).toIso8601String();
    }
    payload[payload_key::occurredAt] = toStd(*occurredAt);
    if (type == kTypeRefund) {
        payload[payload_key::refundOfId] = textOrNull(textField(element, payload_key::refundOfId));
    }
    if (const Json* split = field(element, protocol_key::split); split != nullptr && split->is_object()) {
        Json share = Json::object();
        // Total and share are read in major units like the amount, each null when unreadable, and
        // stored under metadata.
        share[payload_key::splitTotal] = minorOrNull(reader.minor(field(*split, payload_key::splitTotal), currency));
        share[payload_key::splitShare] = minorOrNull(reader.minor(field(*split, payload_key::splitShare), currency));
        Json metadata = Json::object();
        metadata[payload_key::split] = std::move(share);
        payload[payload_key::metadata] = std::move(metadata);
    }

    DraftCandidate out;
    out.payload = std::move(payload);
    // missing names the keys left null: amount, account and, for types that take one, category.
    if (!amount) {
        out.missing.append(QString::fromLatin1(payload_key::amountMinor));
    }
    if (!accountId) {
        out.missing.append(QString::fromLatin1(payload_key::accountId));
    }
    if (hasCategory && !categoryId) {
        out.missing.append(QString::fromLatin1(payload_key::categoryId));
    }
    // Confidence is read last; a wrong kind throws here and drops the whole answer.
    out.confidence = confidenceOf(element);
    return out;
}

// The elements of a filter list resolved to ids; those that name nothing are left out.
template <typename Resolve> Json resolvedIds(const Json& filter, const char* key, Resolve resolve) {
    Json ids = Json::array();
    const Json* list = field(filter, key);
    if (list == nullptr) {
        return ids;
    }
    if (!list->is_array()) {
        // A non-list throws; elements that resolve to nothing are dropped without a note.
        wrongKind(key, u"a list"_s, *list);
    }
    for (const Json& element : *list) {
        if (const std::optional<QString> id = resolve(&element)) {
            ids.push_back(toStd(*id));
        }
    }
    return ids;
}

Json queryOf(const Json& query, const AnswerReader& reader) {
    // Every other part of the query passes through unchanged.
    Json out = query;
    const Json* filter = field(query, protocol_key::filter);
    if (filter == nullptr || !filter->is_object()) {
        return out;
    }
    Json rebuilt = *filter;
    // Both id lists are always written back, as empty lists when the filter had none.
    rebuilt[protocol_key::categoryIds] =
        resolvedIds(*filter, protocol_key::categoryIds, [&reader](const Json* v) { return reader.catId(v); });
    rebuilt[protocol_key::accountIds] =
        resolvedIds(*filter, protocol_key::accountIds, [&reader](const Json* v) { return reader.accId(v); });
    out[protocol_key::filter] = std::move(rebuilt);
    return out;
}

TargetHint targetOf(const Json& json, AnswerReader& reader, const InterpretContext& context) {
    const Json* given = field(json, protocol_key::target);
    // A missing or non-object target reads as an empty one.
    const Json t = given != nullptr && given->is_object() ? *given : Json::object();

    TargetHint hint;
    // The target amount is read with the default currency's rules.
    hint.amountMinor = reader.minor(field(t, protocol_key::amount), kDefaultCurrency);
    hint.localDate = textField(t, protocol_key::date);
    const Json* mostRecent = field(t, protocol_key::mostRecent);
    hint.mostRecent = mostRecent != nullptr && mostRecent->is_boolean() && mostRecent->get<bool>();

    // A given id counts only when it is among the recent transactions; any other id falls through
    // to matching by amount and date.
    if (const std::optional<QString> id = textField(t, protocol_key::transactionId)) {
        for (const RecentTransaction& r : context.recent) {
            if (r.id == *id) {
                hint.transactionId = r.id;
                return hint;
            }
        }
    }
    // With no criterion at all, nothing is searched, so an empty target never picks a transaction.
    if (!hint.amountMinor && !hint.localDate && !hint.mostRecent) {
        return hint;
    }
    // Takes the first recent transaction that meets every given criterion. Example: amount 2800
    // with no date picks the first recent entry of 2800; most_recent alone picks the first entry.
    for (const RecentTransaction& r : context.recent) {
        if (hint.amountMinor && r.amountMinor != *hint.amountMinor) {
            continue;
        }
        if (hint.localDate && r.localDate != *hint.localDate) {
            continue;
        }
        hint.transactionId = r.id;
        break;
    }
    return hint;
}

bool isPatchTextKey(const std::string& key) {
    return std::any_of(std::begin(kPatchTextKeys), std::end(kPatchTextKeys),
                       [&key](const char* k) { return key == k; });
}

Json patchOf(const Json& json, AnswerReader& reader) {
    Json out = Json::object();
    const Json* given = field(json, protocol_key::patch);
    if (given == nullptr || !given->is_object()) {
        return out;
    }
    for (auto it = given->begin(); it != given->end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        // These two keys are dropped so the patch cannot overwrite the kind and target set by
        // editPayload.
        if (key == payload_key::kind || key == payload_key::targetTransactionId) {
            // The draft's own kind and target come from the resolved target, never from the patch.
            continue;
        }
        // Names that resolve to nothing stay in the patch as null.
        if (key == payload_key::accountId || key == payload_key::toAccountId) {
            out[key] = textOrNull(reader.accId(&value));
        } else if (key == payload_key::categoryId) {
            out[key] = textOrNull(reader.catId(&value));
        } else if (key == protocol_key::amount || key == payload_key::amountMinor) {
            // Both amount keys are stored under amount_minor, read as major units with the default
            // currency.
            out[payload_key::amountMinor] = minorOrNull(reader.minor(&value, kDefaultCurrency));
        } else if (key == payload_key::occurredAt) {
            out[key] = textOrNull(reader.when(&value));
        } else if (isPatchTextKey(key) && !value.is_null() && !value.is_string()) {
            continue; // a text field holding something else reads as absent
        } else {
            // Any other key is copied as given.
            out[key] = value;
        }
    }
    return out;
}

Json editPayload(DraftKind kind, const QString& targetId) {
    Json payload = Json::object();
    payload[payload_key::kind] = toStd(dbName(kind));
    payload[payload_key::targetTransactionId] = toStd(targetId);
    return payload;
}

// Runs one call; owns copies of everything it uses, so the interpreter may go away meanwhile.
QCoro::Task<InterpretResult> run(std::shared_ptr<ChatProvider> provider, std::chrono::milliseconds timeout,
                                 QString text, InterpretContext context) {
    // Every copied argument lives in the coroutine frame, so nothing here refers back to the
    // interpreter.
    const QString system = LLMInterpreter::buildSystemPrompt(context);
    const ChatResult reply = co_await provider->complete(system, text, timeout, true);
    const std::optional<Json> json = extractJsonObject(reply.content);
    if (!json) {
        // A reply with no JSON object fails with the full reply in the message.
        throw ProviderException(kMsgInterpreterNoJson + reply.content);
    }
    co_return LLMInterpreter::parseModelJson(*json, context, reply.model, kLlmInterpreterName);
}

} // namespace

// Works on a copy; ids, currencies, amounts and dates stay as they are, and an empty redactor
// returns the copy unchanged.
InterpretContext redactedContext(const InterpretContext& context, const Redactor& redact) {
    InterpretContext out = context;
    if (!redact) {
        return out;
    }
    for (AccountRef& a : out.accounts) {
        a.name = redact(a.name);
    }
    for (CategoryRef& c : out.categories) {
        c.name = redact(c.name);
    }
    for (MemoryHint& m : out.memory) {
        m.key = redact(m.key);
    }
    for (RecentTransaction& r : out.recent) {
        if (r.description) {
            r.description = redact(*r.description);
        }
    }
    return out;
}

// A null provider is refused here, so run can always dereference it.
LLMInterpreter::LLMInterpreter(std::shared_ptr<ChatProvider> provider, std::chrono::milliseconds timeout)
    : m_provider(std::move(provider)), m_timeout(timeout) {
    if (!m_provider) {
        throw ArgumentError(u"a model interpreter needs a chat provider"_s, u"provider"_s);
    }
}

QCoro::Task<InterpretResult> LLMInterpreter::interpret(const QString& text, const InterpretContext& context) const {
    // The shared provider is passed by value, so it stays alive while the task runs.
    return run(m_provider, m_timeout, text, context);
}

QString LLMInterpreter::buildSystemPrompt(const InterpretContext& context) {
    const QDateTime wall = context.wallNow();
    const QString offset = OccurredAt::formatOffset(context.tzOffsetMinutes);
    const int weekday = wall.date().dayOfWeek(); // 1 = Monday

    QString p;
    p += kPromptIntro;
    // left(19) keeps only the date and time fields, without the zone marker that an ISO string of
    // a UTC value would end with; the real offset is appended after.
    p += wall.toString(Qt::ISODate).left(19) + offset;
    p += kPromptWeekdayOpen;
    // dayOfWeek gives 1 to 7 for a valid date and 0 otherwise, in which case no weekday character
    // is written.
    p += weekday >= 1 && weekday <= 7 ? kPromptWeekdays.mid(weekday - 1, 1) : QString();
    p += kPromptOffsetLabel;
    p += offset;
    p += kPromptCurrencyLabel;
    p += context.defaultCurrency;
    p += kPromptAccountsLabel;

    QStringList accounts;
    for (const AccountRef& a : context.accounts) {
        accounts.append(u"- "_s + a.id + u": "_s + a.name + u" ("_s + a.currency + u")"_s);
    }
    p += accounts.isEmpty() ? kPromptNone : accounts.join(u'\n');

    p += kPromptDefaultAccountLabel;
    p += context.defaultAccountId.value_or(kPromptNone);

    QStringList expense;
    QStringList income;
    // Categories of any other type appear in neither list.
    for (const CategoryRef& c : context.categories) {
        if (c.type == kTypeExpense) {
            expense.append(c.id + u'=' + c.name);
        } else if (c.type == kTypeIncome) {
            income.append(c.id + u'=' + c.name);
        }
    }
    p += kPromptExpenseLabel;
    p += expense.join(u", "_s);
    p += kPromptIncomeLabel;
    p += income.join(u", "_s);

    p += kPromptHintsLabel;
    QStringList hints;
    // Each category uses the first keyword row with its id and at most kPromptHintWords of its
    // words; a category without a row gets no hint line.
    for (const CategoryRef& c : context.categories) {
        for (const CategoryKeywords& row : choice_tables::categoryKeywords()) {
            if (row.categoryId == c.id) {
                hints.append(c.id + u'(' + c.name + u"): "_s + row.keywords.mid(0, kPromptHintWords).join(u'/'));
                break;
            }
        }
    }
    p += hints.join(u'\n');
    p += kPromptCategoryNotice;

    if (!context.memory.isEmpty()) {
        QStringList lines;
        // Only the first kPromptMemoryLimit hints are listed.
        for (const MemoryHint& m : context.memory.mid(0, kPromptMemoryLimit)) {
            // A hint without a category leaves nothing after the arrow.
            QString line = u"- "_s + m.key + u" → "_s + m.categoryId.value_or(QString());
            if (m.accountId) {
                line += u" / "_s + *m.accountId;
            }
            lines.append(line);
        }
        p += kPromptHabitsLabel + lines.join(u'\n') + u'\n';
    }

    if (!context.recent.isEmpty()) {
        QStringList lines;
        // Only the first kPromptRecentLimit recent transactions are listed.
        for (const RecentTransaction& r : context.recent.mid(0, kPromptRecentLimit)) {
            lines.append(u"- "_s + r.id + u": "_s + r.localDate + u' ' + Money(r.amountMinor, r.currency).toString() +
                         u' ' + r.categoryId.value_or(QString()) + u' ' + r.description.value_or(QString()));
        }
        p += kPromptRecentLabel + lines.join(u'\n') + u'\n';
    }

    p += u'\n';
    // The output protocol comes last, after all the context.
    p += kModelOutputProtocol;
    return p;
}

InterpretResult LLMInterpreter::parseModelJson(const Json& json, const InterpretContext& context,
                                               const std::optional<QString>& modelUsed,
                                               const QString& interpreterName) {
    // A reply that is not an object throws TypeError before anything is read.
    if (!json.is_object()) {
        throw TypeError(u"model answer must be a JSON object, got "_s + jsonKindName(json));
    }
    // One reader serves the whole answer, so its notes collect across every part.
    AnswerReader reader(context);
    InterpretResult result;
    result.intent = intentOf(json);

    switch (result.intent) {
    case Intent::proposeTransactions: {
        if (const Json* list = field(json, protocol_key::transactions)) {
            if (!list->is_array()) {
                wrongKind(protocol_key::transactions, u"a list"_s, *list);
            }
            for (const Json& element : *list) {
                // Elements of the transactions list that are not objects are skipped without a
                // note.
                if (element.is_object()) {
                    result.drafts.append(transactionCandidate(element, reader, context));
                }
            }
        }
        break;
    }
    case Intent::query: {
        // A missing or non-object query leaves result.query unset.
        if (const Json* query = field(json, protocol_key::query); query != nullptr && query->is_object()) {
            result.query = queryOf(*query, reader);
        }
        break;
    }
    case Intent::proposeUpdate: {
        const TargetHint target = targetOf(json, reader, context);
        Json patch = patchOf(json, reader);
        // A draft is made only with a resolved target and a non-empty patch, but target and patch
        // are reported either way.
        if (target.transactionId && !patch.empty()) {
            DraftCandidate candidate;
            candidate.payload = editPayload(DraftKind::update, *target.transactionId);
            for (auto it = patch.begin(); it != patch.end(); ++it) {
                // Patch entries are copied over the edit payload; patchOf already dropped kind and
                // target, so those two stay as editPayload set them.
                candidate.payload[it.key()] = it.value();
            }
            candidate.confidence = kModelDefaultConfidence;
            result.drafts.append(std::move(candidate));
        }
        result.target = target;
        result.patch = std::move(patch);
        break;
    }
    case Intent::proposeVoid: {
        const TargetHint target = targetOf(json, reader, context);
        const QString reason = textField(json, protocol_key::reason).value_or(QString());
        Json patch = Json::object();
        // The reason is always present, as an empty text when the model gave none or gave a
        // non-text.
        patch[payload_key::reason] = toStd(reason);
        if (target.transactionId) {
            DraftCandidate candidate;
            candidate.payload = editPayload(DraftKind::void_, *target.transactionId);
            candidate.payload[payload_key::reason] = toStd(reason);
            candidate.confidence = kModelDefaultConfidence;
            result.drafts.append(std::move(candidate));
        }
        result.target = target;
        result.patch = std::move(patch);
        break;
    }
    case Intent::chat:
        break;
    }

    result.interpreter = interpreterName;
    result.modelUsed = modelUsed;
    result.degraded = false;
    // The reader is not used after this point, so its notes are moved out rather than copied.
    result.notes = std::move(reader.notes());
    return result;
}

} // namespace tavrin
