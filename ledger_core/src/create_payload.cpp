/*
 * Checks a create payload (a JSON map) field by field against the ledger and gathers every missing
 * field and field error in an Analysis, rather than stopping at the first. analyzeCreatePayload
 * reads the type first, and later steps consult it through isType; a value already rejected (an
 * unknown currency) is dropped so dependent checks do not report it again. Only when Findings
 * stays clean is a ValidatedTransaction built, whose postings() turn type and amount into signed
 * legs. Refund limits come from Ledger::refundedMinorRaw, which sums the stored confirmed refunds
 * of an expense. Analysis::throwIfInvalid turns the findings into an exception for callers that
 * want one.
 */
#include "ledger_core/create_payload.h"

#include "common/text.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_texts.h"
#include "ledger_core/models/money.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// How far ahead of the ledger's now an event may lie.
constexpr qint64 kMaxAheadMicros = qint64(86400) * 1000 * 1000;

// Sums the posting amounts of confirmed transactions that refund the first bound id, leaving out
// the transaction with the second bound id; COALESCE turns "no rows summed" into 0 rather than
// NULL.
const QString kSelectRefunded =
    u"SELECT COALESCE(SUM(p.amount_minor),0) AS s FROM transactions t JOIN postings p ON p.transaction_id = t.id "
    "WHERE t.refund_of_id = ? AND t.status = 'confirmed' AND t.id != ?"_s;

// The payload's entry under key, or null when the key is absent.
const Json* entryOf(const Json& payload, const QString& key) {
    // Keys are matched exactly in their UTF-8 form, so a key differing in case or spacing counts
    // as absent.
    const auto it = payload.find(toStd(key));
    return it == payload.end() ? nullptr : &*it;
}

// An explicit JSON null is treated exactly like an absent key everywhere below.
bool isNullOrAbsent(const Json* value) {
    return value == nullptr || value->is_null();
}

// The entry when it is a text that is not empty (blank texts count as given).
std::optional<QString> nonEmptyText(const Json& payload, const QString& key) {
    const Json* value = entryOf(payload, key);
    // A non-text entry (a number, a list) is treated as not given, so "type": 5 reports type as
    // missing rather than as a wrong kind.
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    QString text = fromStd(value->get<std::string>());
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// A merchant or description: a text or null, trimmed, empty as none. Any other kind is a TypeError.
std::optional<QString> optionalTrimmedText(const Json& payload, const QString& key) {
    const Json* value = entryOf(payload, key);
    if (isNullOrAbsent(value)) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        // Unlike the other fields, a wrong kind here throws instead of being collected: a merchant
        // of 42 throws "merchant must be a text or null, got integer".
        throw TypeError(key + PayloadText::notTextOrNull + jsonKindName(*value));
    }
    // Trimmed before the emptiness test, so "   " becomes none.
    QString text = trimmed(fromStd(value->get<std::string>()));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Linear search over every enumerator by its database name; none for an unknown name, which the
// caller reports as an error, not as missing.
std::optional<TransactionType> typeNamed(const QString& name) {
    for (TransactionType t : enumValues<TransactionType>()) {
        if (dbName(t) == name) {
            return t;
        }
    }
    return std::nullopt;
}

// Collects what the check finds, step by step.
class Findings {
public:
    void missing(const QString& field) { m_analysis.missingFields.append(field); }
    void error(const QString& field, const QString& message) { m_analysis.errors.append({field, message}); }
    // Step 13 builds the validated transaction only when this holds.
    bool clean() const { return m_analysis.missingFields.isEmpty() && m_analysis.errors.isEmpty(); }
    // Moves the collected lists out, leaving this Findings drained.
    Analysis take() { return std::move(m_analysis); }

private:
    Analysis m_analysis;
};

} // namespace

QString jsonKindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return PayloadText::kindNull;
    case Json::value_t::boolean:
        return PayloadText::kindBoolean;
    case Json::value_t::number_integer:
        return PayloadText::kindInteger;
    case Json::value_t::number_unsigned:
        // An unsigned integer above the qint64 maximum gets its own kind name, e.g. 2^63 is
        // "integer beyond 64 bits", which is how step 3 refuses it although is_number_integer() is
        // true.
        return value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())
                   ? PayloadText::kindLargeInteger
                   : PayloadText::kindInteger;
    case Json::value_t::number_float:
        return PayloadText::kindReal;
    case Json::value_t::string:
        return PayloadText::kindText;
    case Json::value_t::array:
        return PayloadText::kindList;
    case Json::value_t::object:
        return PayloadText::kindMap;
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    // The binary and discarded kinds fall back to the JSON library's own type name.
    return QString::fromLatin1(value.type_name());
}

QList<PostingLeg> ValidatedTransaction::postings() const {
    switch (type) {
    case TransactionType::expense:
        return {{accountId, -amountMinor}};
    case TransactionType::income:
    case TransactionType::refund:
        return {{accountId, amountMinor}};
    case TransactionType::transfer:
        // The two legs sum to zero; toAccountId is set for every transfer that passed the check.
        return {{accountId, -amountMinor}, {toAccountId.value_or(QString()), amountMinor}};
    case TransactionType::adjustment: {
        const auto it = metadata.find(toStd(PayloadKey::direction));
        // Only the exact text "decrease" flips the sign; an absent or non-text direction gives a
        // positive leg.
        const bool decrease =
            it != metadata.end() && it->is_string() && fromStd(it->get<std::string>()) == AdjustmentDirection::decrease;
        return {{accountId, decrease ? -amountMinor : amountMinor}};
    }
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// Duplicates are dropped by a linear contains(), keeping first-seen order: missing [type] and
// errors on account_id twice give [type, account_id].
QStringList Analysis::problemFields() const {
    QStringList fields;
    for (const QString& name : missingFields) {
        if (!fields.contains(name)) {
            fields.append(name);
        }
    }
    for (const ValidationException& e : errors) {
        if (!fields.contains(e.field())) {
            fields.append(e.field());
        }
    }
    return fields;
}

// Missing fields win over errors, and of the errors only the first is thrown.
void Analysis::throwIfInvalid() const {
    if (!missingFields.isEmpty()) {
        throw MissingFieldsException(missingFields);
    }
    if (!errors.isEmpty()) {
        throw errors.first();
    }
}

qint64 Ledger::refundedMinorRaw(const QString& expenseId, const std::optional<QString>& excludingId) {
    // With no transaction to leave out, an empty text is bound in its place.
    const QList<DbRow> rows = m_db.select(kSelectRefunded, {expenseId, excludingId.value_or(QString())});
    // No row is taken as nothing refunded yet.
    return rows.isEmpty() ? 0 : rowInt(rows.first(), u"s"_s);
}

Analysis analyzeCreatePayload(const Json& payload, Ledger& ledger, std::optional<QString> selfId,
                              const QStringList& archivedKeptFor) {
    // The only payload fault thrown before any field is read.
    if (!payload.is_object()) {
        throw TypeError(PayloadText::payloadNotObject + jsonKindName(payload));
    }
    Findings found;

    // 1. type
    std::optional<TransactionType> type;
    // A missing, empty or non-text type is reported as missing; a text naming no type is an error.
    if (const auto text = nonEmptyText(payload, PayloadKey::type)) {
        type = typeNamed(*text);
        if (!type) {
            found.error(PayloadKey::type, PayloadText::unknownTypePrefix + *text);
        }
    } else {
        found.missing(PayloadKey::type);
    }
    // While the type is unknown every isType is false, so the category and direction checks are
    // skipped, yet a given to_account_id or refund_of_id is still reported as allowed only for
    // transfers or refunds.
    const auto isType = [&type](TransactionType t) { return type && *type == t; };

    // 2. currency
    std::optional<QString> currency = nonEmptyText(payload, PayloadKey::currency);
    if (!currency) {
        found.missing(PayloadKey::currency);
    } else if (!Currency::isKnown(*currency)) {
        found.error(PayloadKey::currency, LedgerText::unknownCurrencyPrefix + *currency);
        // Dropped so that the account, to-account and refund currency comparisons do not repeat a
        // fault already reported.
        currency.reset();
    }

    // 3. amount_minor
    std::optional<qint64> amount;
    if (const Json* value = entryOf(payload, PayloadKey::amountMinor); isNullOrAbsent(value)) {
        found.missing(PayloadKey::amountMinor);
    } else if (!value->is_number_integer() || jsonKindName(*value) != PayloadText::kindInteger) {
        found.error(PayloadKey::amountMinor, PayloadText::notIntegerPrefix + jsonKindName(*value));
    } else if (const qint64 minor = value->get<qint64>(); minor < 1) {
        found.error(PayloadKey::amountMinor, PayloadText::notPositive);
    } else if (minor > kMaxAmountMinor) {
        found.error(PayloadKey::amountMinor, PayloadText::tooLarge);
    } else {
        amount = minor;
    }

    // 4. occurred_at
    std::optional<OccurredAt> occurredAt;
    if (const auto text = nonEmptyText(payload, PayloadKey::occurredAt)) {
        try {
            occurredAt = OccurredAt::parse(*text);
        } catch (const FormatError& e) {
            // Both parse failures are collected with the parser's own message.
            found.error(PayloadKey::occurredAt, e.message());
        } catch (const ArgumentError& e) {
            found.error(PayloadKey::occurredAt, e.message());
        }
        // nowMs() is milliseconds, hence the factor 1000; with nowMs 1,000 the limit is 1,000,000
        // + 86,400,000,000 microseconds.
        if (occurredAt && occurredAt->utcMicros() > ledger.nowMs() * 1000 + kMaxAheadMicros) {
            found.error(PayloadKey::occurredAt, PayloadText::tooFarAhead);
        }
    } else {
        found.missing(PayloadKey::occurredAt);
    }

    // 5. account_id
    const std::optional<QString> accountId = nonEmptyText(payload, PayloadKey::accountId);
    // An id naming no account is reported as missing, exactly like an absent id.
    const std::optional<Account> account = accountId ? ledger.account(*accountId) : std::nullopt;
    if (!account) {
        found.missing(PayloadKey::accountId);
    } else {
        // An archived account passes only when the caller lists account_id as kept from the stored
        // record.
        if (account->isArchived && !archivedKeptFor.contains(PayloadKey::accountId)) {
            found.error(PayloadKey::accountId, PayloadText::accountArchived);
        }
        // Skipped when the currency was missing or unknown.
        if (currency && account->currency != *currency) {
            found.error(PayloadKey::accountId,
                        PayloadText::accountCurrencyPrefix + account->currency + PayloadText::notEqual + *currency);
        }
    }

    // 6. to_account_id
    std::optional<QString> toAccountId;
    if (!isType(TransactionType::transfer)) {
        // Any non-null to_account_id outside a transfer is an error, including when the type
        // itself is unknown.
        if (!isNullOrAbsent(entryOf(payload, PayloadKey::toAccountId))) {
            found.error(PayloadKey::toAccountId, PayloadText::onlyTransferHasToAccount);
        }
    } else {
        toAccountId = nonEmptyText(payload, PayloadKey::toAccountId);
        const std::optional<Account> toAccount = toAccountId ? ledger.account(*toAccountId) : std::nullopt;
        if (!toAccount) {
            found.missing(PayloadKey::toAccountId);
        } else {
            if (toAccount->isArchived && !archivedKeptFor.contains(PayloadKey::toAccountId)) {
                found.error(PayloadKey::toAccountId, PayloadText::accountArchived);
            }
            // accountId is compared only when given; an unknown account_id was already reported as
            // missing.
            if (accountId && *toAccountId == *accountId) {
                found.error(PayloadKey::toAccountId, PayloadText::sameAccounts);
            }
            if (currency && toAccount->currency != *currency) {
                found.error(PayloadKey::toAccountId, PayloadText::crossCurrency);
            }
        }
    }

    // 7. category_id (a refund's comes with step 8)
    std::optional<QString> categoryId;
    if (isType(TransactionType::expense) || isType(TransactionType::income)) {
        categoryId = nonEmptyText(payload, PayloadKey::categoryId);
        const std::optional<Category> category = categoryId ? ledger.category(*categoryId) : std::nullopt;
        if (!category) {
            found.missing(PayloadKey::categoryId);
        } else {
            // An expense needs an expense category and an income an income category.
            const CategoryKind wanted = isType(TransactionType::expense) ? CategoryKind::expense : CategoryKind::income;
            if (category->kind != wanted) {
                found.error(PayloadKey::categoryId, PayloadText::categoryKindPrefix + dbName(category->kind) +
                                                        PayloadText::doesNotMatch + dbName(*type));
            }
        }
    } else if (isType(TransactionType::transfer) || isType(TransactionType::adjustment)) {
        // For these two types a non-null category_id is refused, not ignored.
        if (!isNullOrAbsent(entryOf(payload, PayloadKey::categoryId))) {
            found.error(PayloadKey::categoryId, dbName(*type) + PayloadText::hasNoCategory);
        }
    }

    // 8. refund_of_id
    std::optional<QString> refundOfId;
    if (isType(TransactionType::refund)) {
        const std::optional<QString> originalId = nonEmptyText(payload, PayloadKey::refundOfId);
        const std::optional<Transaction> original = originalId ? ledger.transaction(*originalId) : std::nullopt;
        if (!original) {
            found.missing(PayloadKey::refundOfId);
        } else {
            // Each failed condition is recorded, so one original can yield several errors; the
            // refund link and category are taken only when all pass.
            bool sound = true;
            if (selfId && *selfId == original->id) {
                // Turning a transaction into a refund of itself would leave a refund pointing at a refund.
                found.error(PayloadKey::refundOfId, PayloadText::refundOfItself);
                sound = false;
            }
            if (original->status != TransactionStatus::confirmed) {
                found.error(PayloadKey::refundOfId, PayloadText::originalVoid);
                sound = false;
            }
            if (original->type != TransactionType::expense) {
                found.error(PayloadKey::refundOfId, PayloadText::onlyExpensesRefunded);
                sound = false;
            }
            if (currency && original->currency != *currency) {
                found.error(PayloadKey::refundOfId, PayloadText::refundCurrency);
                sound = false;
            }
            if (sound) {
                refundOfId = original->id;
                // The refund takes the refunded expense's category; a category_id given in the
                // payload for a refund is never read.
                categoryId = original->categoryId;
                if (amount) {
                    // Passing selfId leaves out the refund being replaced: an expense of 5000
                    // refunded 2200 elsewhere leaves 2800, so 3000 gives "refund 3000 exceeds
                    // remaining 2800".
                    const qint64 remaining = original->amountMinor() - ledger.refundedMinorRaw(original->id, selfId);
                    if (*amount > remaining) {
                        found.error(PayloadKey::amountMinor, PayloadText::refundPrefix + QString::number(*amount) +
                                                                 PayloadText::exceedsRemaining +
                                                                 QString::number(remaining));
                    }
                }
            }
        }
    } else if (!isNullOrAbsent(entryOf(payload, PayloadKey::refundOfId))) {
        // Outside refunds a non-null refund_of_id is an error, also for an unknown type.
        found.error(PayloadKey::refundOfId, PayloadText::onlyRefundHasRefundOf);
    }

    // 9. description
    const std::optional<QString> description = optionalTrimmedText(payload, PayloadKey::description);
    // Adjustments must explain themselves; a blank description counts as missing.
    if (isType(TransactionType::adjustment) && !description) {
        found.missing(PayloadKey::description);
    }

    // 10. tags
    QStringList tags;
    // Any non-text element, or a value that is not a list, clears all tags and records one error:
    // ["a", 3] leaves no tags.
    if (const Json* value = entryOf(payload, PayloadKey::tags); !isNullOrAbsent(value)) {
        bool allTexts = value->is_array();
        if (allTexts) {
            for (const Json& element : *value) {
                if (!element.is_string()) {
                    allTexts = false;
                    break;
                }
                tags.append(fromStd(element.get<std::string>()));
            }
        }
        if (!allTexts) {
            tags.clear();
            found.error(PayloadKey::tags, PayloadText::notTextList);
        }
    }

    // 11. metadata
    Json metadata = Json::object();
    if (const Json* value = entryOf(payload, PayloadKey::metadata); !isNullOrAbsent(value)) {
        if (value->is_object()) {
            // The map is copied whole; only its direction entry is checked, in step 12.
            metadata = *value;
        } else {
            found.error(PayloadKey::metadata, PayloadText::notObject);
        }
    }

    // 12. an adjustment's direction
    if (isType(TransactionType::adjustment)) {
        const auto it = metadata.find(toStd(PayloadKey::direction));
        const QString direction = it != metadata.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
        // An absent direction or any other text is reported as the missing field
        // metadata.direction, not as an error.
        if (direction != AdjustmentDirection::increase && direction != AdjustmentDirection::decrease) {
            found.missing(PayloadKey::metadataDirection);
        }
    }

    // 13. the validated transaction
    if (!found.clean()) {
        // Returns with validated empty, so isValid() is false.
        return found.take();
    }
    ValidatedTransaction validated;
    // Dereferencing is sound here: each of type, amount, currency, accountId and occurredAt is
    // left unset only on a path that recorded a finding.
    validated.type = *type;
    validated.amountMinor = *amount;
    validated.currency = *currency;
    validated.accountId = *accountId;
    validated.toAccountId = toAccountId;
    validated.categoryId = categoryId;
    // The merchant is read only here, so its TypeError is thrown only for an otherwise sound
    // payload.
    validated.merchant = optionalTrimmedText(payload, PayloadKey::merchant);
    validated.description = description;
    validated.occurredAt = *occurredAt;
    validated.tags = tags;
    validated.refundOfId = refundOfId;
    validated.metadata = std::move(metadata);
    Analysis analysis = found.take();
    analysis.validated = std::move(validated);
    return analysis;
}

} // namespace tavrin
