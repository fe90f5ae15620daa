/*
 * Runs the rule interpreter first and asks the model only when the rule answer falls short, then
 * merges the two answers. interpret copies the interpreter and its arguments into the static
 * coroutine run. run gets the rule result synchronously, checks it with ruleIsEnough, masks what
 * the model sees, and awaits the model. Any failure it catches becomes a degraded rule result
 * through asHybrid. On success, merge takes the model's answer, checks its amounts against those
 * found in the unmasked sentence, and fills open account and category fields from the rule drafts,
 * paired by position.
 */
#include "interpreter/hybrid_interpreter.h"

#include "common/errors.h"
#include "interpreter/rule/amount_extractor.h"
#include "ledger_core/models/enums.h"
#include "providers/chat_provider.h"

#include <QList>
#include <QStringList>

#include <exception>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// "{2800, 3600}"
QString amountSet(const QList<qint64>& values) {
    // Values keep their given order, so the note lists amounts in first-seen order; an empty list
    // gives "{}".
    QStringList parts;
    for (qint64 v : values) {
        parts.append(QString::number(v));
    }
    return u'{' + parts.join(u", "_s) + u'}';
}

// The draft's payload entry when it is set (present and not null).
const Json* setEntry(const Json& payload, const char* key) {
    // An explicit JSON null counts the same as an absent key, so a model draft with a null account
    // id is still open for filling.
    const auto it = payload.find(key);
    return it == payload.end() || it->is_null() ? nullptr : &*it;
}

// A transfer or adjustment has no category; a category put into one would make its draft fail.
bool takesCategory(const Json& payload) {
    // A payload without a type, or with a type that is not a text, counts as taking a category, so
    // the rule's category can still fill it.
    const Json* type = setEntry(payload, payload_key::type);
    if (type == nullptr || !type->is_string()) {
        return true;
    }
    const QString name = fromStd(type->get_ref<const std::string&>());
    // Only transfer and adjustment are excluded; expense, income, refund and any unknown type name
    // all take a category.
    return name != kTypeTransfer && name != dbName(TransactionType::adjustment);
}

// The model draft with its account and category taken from the rule draft where the model left them open.
DraftCandidate paired(const DraftCandidate& model, const DraftCandidate& rule) {
    // Works on a copy of the model draft. A value the model already set is kept; only the missing
    // list changes.
    DraftCandidate out = model;
    const Json* ruleAccount = setEntry(rule.payload, payload_key::accountId);
    const Json* ruleCategory = setEntry(rule.payload, payload_key::categoryId);
    if (ruleAccount != nullptr) {
        if (setEntry(out.payload, payload_key::accountId) == nullptr) {
            out.payload[payload_key::accountId] = *ruleAccount;
        }
        // The key leaves missing whenever the rule had it, even if the model's own value was kept,
        // because either way the payload now holds one. Example: model account "a1" and rule
        // account "a2" leave "a1" in the payload and drop the key from missing.
        out.missing.removeAll(QString::fromLatin1(payload_key::accountId));
    }
    // The type check reads the model's payload, not the rule's, because the model draft is the one
    // returned.
    if (ruleCategory != nullptr && takesCategory(out.payload)) {
        if (setEntry(out.payload, payload_key::categoryId) == nullptr) {
            out.payload[payload_key::categoryId] = *ruleCategory;
        }
        out.missing.removeAll(QString::fromLatin1(payload_key::categoryId));
    }
    return out;
}

} // namespace

// A null rule pointer is replaced by a fresh RuleInterpreter, so m_rule is never null. A null llm
// is kept and means no model.
HybridInterpreter::HybridInterpreter(std::shared_ptr<const RuleInterpreter> rule,
                                     std::shared_ptr<const LLMInterpreter> llm, double threshold)
    : m_rule(rule ? std::move(rule) : std::make_shared<RuleInterpreter>()), m_llm(std::move(llm)),
      m_threshold(threshold) {}

QCoro::Task<InterpretResult> HybridInterpreter::interpret(const QString& text, const InterpretContext& context,
                                                          const Redactor& redact) const {
    // *this is passed by value, so the coroutine keeps both shared interpreters alive even if this
    // object goes away before the task ends. The text, context and redactor are copied the same
    // way.
    return run(*this, text, context, redact);
}

QCoro::Task<InterpretResult> HybridInterpreter::run(HybridInterpreter self, QString text, InterpretContext context,
                                                    Redactor redact) {
    // The rule pass runs in every case; its result is the fallback for each later failure.
    const InterpretResult rule = self.m_rule->interpretSync(text, context);
    if (!self.m_llm) {
        // Marked degraded although nothing failed, so callers can see the answer comes from the
        // rules alone.
        co_return asHybrid(rule, true, kNoteNoModelConfigured);
    }
    if (self.ruleIsEnough(rule)) {
        co_return asHybrid(rule);
    }

    std::optional<InterpretResult> model;
    std::optional<QString> failure;
    // The redactor calls are inside the try as well, so a redactor that throws also ends in a
    // degraded rule result.
    try {
        // The model may see a masked copy, but text itself stays unmasked for merge's amount
        // check.
        QString seen = text;
        InterpretContext seenContext = context;
        if (redact) {
            seen = redact(text);
            seenContext = redactedContext(context, redact);
        }
        model = co_await self.m_llm->interpret(seen, seenContext);
    } catch (const ProviderException& e) {
        // ProviderException is caught first so that its failures get the "model unavailable"
        // prefix; every later handler uses "model error".
        failure = kNoteModelUnavailable + e.message();
    } catch (const Error& e) {
        failure = kNoteModelError + e.toString();
    } catch (const std::exception& e) {
        failure = kNoteModelError + QString::fromUtf8(e.what());
    } catch (...) {
        failure = kNoteModelError + u"unknown error"_s;
    }
    // failure is set only in a catch branch, so when it is empty the await returned and model
    // holds a value.
    if (failure) {
        co_return asHybrid(rule, true, failure);
    }
    // merge gets the original sentence and context, not the masked ones.
    co_return merge(text, rule, *model, context);
}

bool HybridInterpreter::ruleIsEnough(const InterpretResult& rule) const {
    switch (rule.intent) {
    // Enough only with at least one draft where every draft has nothing missing and reaches the
    // threshold. Example: with 0.8, drafts of 0.9 and 0.75 send the sentence to the model.
    case Intent::proposeTransactions:
        if (rule.drafts.isEmpty()) {
            return false;
        }
        for (const DraftCandidate& d : rule.drafts) {
            if (!d.missing.isEmpty() || d.confidence < m_threshold) {
                return false;
            }
        }
        return true;
    case Intent::query:
        // A query found by the rules is always returned without asking the model.
        return true;
    case Intent::proposeUpdate:
    case Intent::proposeVoid:
        // Update and void are enough as soon as the rules produced any draft.
        return !rule.drafts.isEmpty();
    case Intent::chat:
        // A chat result from the rules is never enough, so the model always sees such sentences.
        return false;
    }
    // Reached only for a value outside the five enumerators.
    return false;
}

// Copies every field except interpreter, modelUsed and degraded; modelUsed is cleared because the
// content came from the rules.
InterpretResult HybridInterpreter::asHybrid(const InterpretResult& result, bool degraded,
                                            const std::optional<QString>& note) {
    InterpretResult out;
    out.intent = result.intent;
    out.drafts = result.drafts;
    out.query = result.query;
    out.target = result.target;
    out.patch = result.patch;
    out.interpreter = kHybridInterpreterName;
    out.modelUsed = std::nullopt;
    out.degraded = degraded;
    out.notes = result.notes;
    if (note) {
        out.notes.append(*note);
    }
    return out;
}

InterpretResult HybridInterpreter::merge(const QString& text, const InterpretResult& rule, const InterpretResult& model,
                                         const InterpretContext& context) {
    Q_UNUSED(context);
    // The model calling it chat does not override a transaction proposal from the rules: the rule
    // result is returned, not degraded, with a note.
    if (model.intent == Intent::chat && rule.intent == Intent::proposeTransactions) {
        return asHybrid(rule, false, kNoteModelSaidChat);
    }

    // Otherwise the model's answer is taken whole, renamed to the hybrid and not degraded.
    InterpretResult out;
    out.intent = model.intent;
    out.drafts = model.drafts;
    out.query = model.query;
    out.target = model.target;
    out.patch = model.patch;
    out.interpreter = kHybridInterpreterName;
    out.modelUsed = model.modelUsed;
    out.degraded = false;
    out.notes = model.notes;

    if (model.intent == Intent::proposeTransactions) {
        // Amounts found in the sentence, without duplicates, read from the unmasked text.
        QList<qint64> textAmounts;
        for (const AmountHit& hit : extractAmounts(text)) {
            if (!textAmounts.contains(hit.amountMinor)) {
                textAmounts.append(hit.amountMinor);
            }
        }
        QList<qint64> modelAmounts;
        for (const DraftCandidate& d : model.drafts) {
            const Json* amount = setEntry(d.payload, payload_key::amountMinor);
            // Drafts without an integer amount take no part in the check: an absent amount cannot
            // contradict the sentence.
            if (amount == nullptr || !amount->is_number_integer()) {
                continue;
            }
            // An unsigned value above the qint64 maximum is skipped before get<qint64> would have
            // to convert it.
            if (amount->is_number_unsigned() && amount->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
                continue; // no amount of the sentence is that large
            }
            const qint64 v = amount->get<qint64>();
            if (!modelAmounts.contains(v)) {
                modelAmounts.append(v);
            }
        }
        // foreign turns true once any model amount is absent from the sentence's amounts.
        bool foreign = false;
        for (qint64 v : modelAmounts) {
            foreign = foreign || !textAmounts.contains(v);
        }
        // Fires only when the sentence itself holds amounts. Example: text {2800} and model {3600}
        // add the note "...text={2800} model={3600}", and each draft's confidence goes from 0.9 to
        // 0.54 with its own note.
        if (!textAmounts.isEmpty() && foreign) {
            out.notes.append(kNoteCrossCheckText + amountSet(textAmounts) + kNoteCrossCheckModel +
                             amountSet(modelAmounts));
            // Every draft is lowered, including any whose own amount did match the sentence.
            for (DraftCandidate& d : out.drafts) {
                d.confidence = d.confidence * kCrossCheckFactor;
                d.notes.append(kNoteAmountNotInText);
            }
        }
        // Drafts are paired by index only when both lists have the same length; otherwise the rule
        // drafts are not used.
        if (rule.intent == Intent::proposeTransactions && rule.drafts.size() == out.drafts.size()) {
            for (qsizetype i = 0; i < out.drafts.size(); ++i) {
                out.drafts[i] = paired(out.drafts[i], rule.drafts[i]);
            }
        }
    }
    return out;
}

} // namespace tavrin
