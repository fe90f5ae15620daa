/*
 * Converts transactions and their postings between database rows, cursors and JSON.
 * readTransaction reads every column through a row adapter, either by name (fromRow, with postings
 * supplied by the caller) or by position from a cursor (fromCursor, postings left empty), so the
 * Column enum, columnNames and selectColumns must stay in the same order. amountMinor, accountId
 * and toAccountId are derived from the postings alone. The payload and JSON writers call them, so
 * writing a transaction without postings throws StateError "no element".
 */
#include "ledger_core/models/transaction.h"

#include "common/errors.h"
#include "ledger_core/models/column_readers.h"
#include "ledger_core/models/json_fields.h"

#include <QStringList>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The columns of `transactions` a Transaction is read from, in the order of Transaction::kSelectColumns.
enum Column : int {
    // Each value indexes columnNames() and, from a cursor, the offset after first; cCount (18)
    // sizes the name array.
    cId,
    cType,
    cOccurredAtMs,
    cTzOffsetMin,
    cCurrency,
    cMerchant,
    cDescription,
    cCategoryId,
    cTags,
    cSource,
    cStatus,
    cConfidence,
    cRefundOfId,
    cRecurringId,
    cEventFingerprint,
    cMetadata,
    cCreatedAt,
    cUpdatedAt,
    cCount
};

const std::array<QString, cCount>& columnNames() {
    static const std::array<QString, cCount> names{
        u"id"_s,       u"type"_s,        u"occurred_at_ms"_s, u"tz_offset_min"_s, u"currency"_s,
        u"merchant"_s, u"description"_s, u"category_id"_s,    u"tags"_s,          u"source"_s,
        u"status"_s,   u"confidence"_s,  u"refund_of_id"_s,   u"recurring_id"_s,  u"event_fingerprint"_s,
        u"metadata"_s, u"created_at"_s,  u"updated_at"_s};
    return names;
}

// The offset is read as 64 bits and checked before narrowing to int, so a stored value beyond int
// is refused rather than wrapped. An ArgumentError from fromMillis is turned into TypeError too,
// so every bad stored value surfaces as a TypeError naming its column.
template <class Row> OccurredAt readOccurredAt(const Row& row) {
    const qint64 millis = row.integer(cOccurredAtMs);
    const qint64 offset = row.integer(cTzOffsetMin);
    if (offset < std::numeric_limits<int>::min() || offset > std::numeric_limits<int>::max()) {
        throw TypeError(u"column tz_offset_min is out of range"_s);
    }
    try {
        return OccurredAt::fromMillis(millis, static_cast<int>(offset));
    } catch (const ArgumentError&) {
        throw TypeError(u"column occurred_at_ms is out of range"_s);
    }
}

// One body serves both RowByName and RowByPosition, so the by-name and by-position paths apply the
// same checks and enum conversions; postings are not touched here.
template <class Row> Transaction readTransaction(const Row& row) {
    Transaction t;
    t.id = row.text(cId);
    t.type = enumFromDb<TransactionType>(row.text(cType));
    t.occurredAt = readOccurredAt(row);
    t.currency = row.text(cCurrency);
    t.merchant = row.optText(cMerchant);
    t.description = row.optText(cDescription);
    t.categoryId = row.optText(cCategoryId);
    t.tags = row.textList(cTags);
    t.source = enumFromDb<Source>(row.text(cSource));
    t.status = enumFromDb<TransactionStatus>(row.text(cStatus));
    t.confidence = row.optReal(cConfidence);
    t.refundOfId = row.optText(cRefundOfId);
    t.recurringId = row.optText(cRecurringId);
    t.eventFingerprint = row.optText(cEventFingerprint);
    t.metadata = row.map(cMetadata);
    t.createdAt = row.integer(cCreatedAt);
    t.updatedAt = row.integer(cUpdatedAt);
    return t;
}

} // namespace

const QString& Transaction::selectColumns() {
    // Built once from columnNames() with the "t." prefix, so a cursor's column order equals the
    // Column enum order that fromCursor relies on.
    static const QString columns = columnList(columnNames(), u"t."_s);
    return columns;
}

const QString& Posting::selectColumns() {
    static const QString columns = u"leg.id, leg.account_id, leg.amount_minor"_s;
    return columns;
}

Posting Posting::fromRow(const DbRow& row) {
    Posting p;
    p.id = rowText(row, u"id"_s);
    p.accountId = rowText(row, u"account_id"_s);
    p.amountMinor = rowInt(row, u"amount_minor"_s);
    return p;
}

// Reads three consecutive columns in the order of selectColumns(); after a transaction's 18
// columns a caller passes first = 18 and reads columns 18, 19 and 20.
Posting Posting::fromCursor(const DbCursor& row, int first) {
    Posting p;
    p.id = row.text(first);
    p.accountId = row.text(first + 1);
    p.amountMinor = row.integer(first + 2);
    return p;
}

Json Posting::toJson() const {
    Json j = jsonObject(3);
    appendEntry(j, "id", toStd(id));
    appendEntry(j, "account_id", toStd(accountId));
    appendEntry(j, "amount_minor", amountMinor);
    return j;
}

Posting Posting::fromJson(const Json& json) {
    requireJsonObject(json, u"posting"_s);
    Posting p;
    p.id = jsonText(json, "id");
    p.accountId = jsonText(json, "account_id");
    p.amountMinor = jsonInt(json, "amount_minor");
    return p;
}

// Legs -500 and +500 give 500. A leg of the most negative qint64 has magnitude 2^63, one above the
// largest qint64, and hits the StateError below.
qint64 Transaction::amountMinor() const {
    quint64 largest = 0;
    for (const Posting& p : postings) {
        // Unsigned magnitude: defined for the most negative amount as well.
        const quint64 magnitude =
            p.amountMinor < 0 ? quint64(0) - static_cast<quint64>(p.amountMinor) : static_cast<quint64>(p.amountMinor);
        largest = std::max(largest, magnitude);
    }
    if (largest > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        throw StateError(kAmountOutOfRange);
    }
    return static_cast<qint64>(largest);
}

// A first negative leg wins: legs [-500 on A, +500 on B] give A. An income with a single +300 leg
// on C gives C.
QString Transaction::accountId() const {
    for (const Posting& p : postings) {
        if (p.amountMinor < 0) {
            return p.accountId;
        }
    }
    if (postings.isEmpty()) {
        throw StateError(kNoElement);
    }
    return postings.first().accountId;
}

std::optional<QString> Transaction::toAccountId() const {
    // Returns nullopt only for non-transfers; a transfer with no positive leg throws instead,
    // which is why appendPayloadEntries may dereference the result.
    if (type != TransactionType::transfer) {
        return std::nullopt;
    }
    for (const Posting& p : postings) {
        if (p.amountMinor > 0) {
            return p.accountId;
        }
    }
    throw StateError(kNoElement);
}

Transaction Transaction::fromRow(const DbRow& row, const QList<Posting>& postings) {
    Transaction t = readTransaction(RowByName<cCount>{row, columnNames()});
    t.postings = postings;
    return t;
}

Transaction Transaction::fromCursor(const DbCursor& row, int first) {
    return readTransaction(RowByPosition<cCount>{row, first, columnNames()});
}

// The create payload's entries, appended in their order after whatever j holds already.
void Transaction::appendPayloadEntries(Json& j) const {
    // accountId() throws here when there are no postings, before any later entry is written;
    // entries are appended in the order the header lists for toPayload.
    appendEntry(j, "type", toStd(dbName(type)));
    appendEntry(j, "amount_minor", amountMinor());
    appendEntry(j, "currency", toStd(currency));
    appendEntry(j, "account_id", toStd(accountId()));
    if (type == TransactionType::transfer) {
        appendEntry(j, "to_account_id", toStd(*toAccountId()));
    }
    appendEntry(j, "category_id", jsonOrNull(categoryId));
    appendEntry(j, "merchant", jsonOrNull(merchant));
    appendEntry(j, "description", jsonOrNull(description));
    appendEntry(j, "occurred_at", toStd(occurredAt.toIso8601String()));
    appendEntry(j, "tags", textListJson(tags));
    appendEntry(j, "refund_of_id", jsonOrNull(refundOfId));
    appendEntry(j, "metadata", metadata);
}

Json Transaction::toPayload() const {
    // Reserves room for the largest payload, a transfer's 12 entries; other types use 11.
    Json j = jsonObject(kPayloadEntries);
    appendPayloadEntries(j);
    return j;
}

Json Transaction::toJson() const {
    // The nine extra entries are id, source, status, confidence, recurring_id, event_fingerprint,
    // postings, created_at and updated_at.
    Json j = jsonObject(kPayloadEntries + 9);
    appendEntry(j, "id", toStd(id));
    appendPayloadEntries(j);
    appendEntry(j, "source", toStd(dbName(source)));
    appendEntry(j, "status", toStd(dbName(status)));
    appendEntry(j, "confidence", optRealJson(confidence));
    appendEntry(j, "recurring_id", jsonOrNull(recurringId));
    appendEntry(j, "event_fingerprint", jsonOrNull(eventFingerprint));
    Json legs = Json::array();
    // Sized to the posting count, so the loop below appends without regrowing.
    legs.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(postings.size()));
    for (const Posting& p : postings) {
        legs.push_back(p.toJson());
    }
    appendEntry(j, "postings", std::move(legs));
    appendEntry(j, "created_at", toStd(isoUtcMillis(createdAt)));
    appendEntry(j, "updated_at", toStd(isoUtcMillis(updatedAt)));
    return j;
}

Transaction Transaction::fromJson(const Json& json) {
    requireJsonObject(json, u"transaction"_s);
    Transaction t;
    t.id = jsonText(json, "id");
    t.type = jsonEnum<TransactionType>(json, "type");
    t.currency = jsonText(json, "currency");
    t.categoryId = jsonOptText(json, "category_id");
    t.merchant = jsonOptText(json, "merchant");
    t.description = jsonOptText(json, "description");
    // No fallback offset is passed, so text without an offset is a FormatError rather than being
    // read at some default offset.
    t.occurredAt = OccurredAt::parse(jsonText(json, "occurred_at"));
    t.tags = jsonTextList(json, "tags");
    t.refundOfId = jsonOptText(json, "refund_of_id");
    t.metadata = jsonMap(json, "metadata");
    t.source = jsonEnum<Source>(json, "source");
    t.status = jsonEnum<TransactionStatus>(json, "status");
    t.confidence = jsonOptReal(json, "confidence");
    t.recurringId = jsonOptText(json, "recurring_id");
    t.eventFingerprint = jsonOptText(json, "event_fingerprint");
    // Legs keep their array order, and the derived accessors depend on that order; the
    // amount_minor, account_id and to_account_id entries in the JSON are ignored.
    for (const Json& leg : jsonList(json, "postings")) {
        t.postings.append(Posting::fromJson(leg));
    }
    // created_at and updated_at are read back from the ISO 8601 text that isoUtcMillis writes in
    // toJson.
    t.createdAt = jsonIsoMillis(json, "created_at");
    t.updatedAt = jsonIsoMillis(json, "updated_at");
    return t;
}

} // namespace tavrin
