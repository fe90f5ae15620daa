#include "ledger_core/models/transaction.h"

#include "common/errors.h"
#include "ledger_core/models/json_fields.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

int rowIntAsInt(const DbRow& row, const QString& column) {
    const qint64 v = rowInt(row, column);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw TypeError(u"column "_s + column + u" is out of range"_s);
    }
    return static_cast<int>(v);
}

OccurredAt rowOccurredAt(const DbRow& row) {
    const qint64 millis = rowInt(row, u"occurred_at_ms"_s);
    const int offset = rowIntAsInt(row, u"tz_offset_min"_s);
    try {
        return OccurredAt::fromMillis(millis, offset);
    } catch (const ArgumentError&) {
        throw TypeError(u"column occurred_at_ms is out of range"_s);
    }
}

} // namespace

Posting Posting::fromRow(const DbRow& row) {
    Posting p;
    p.id = rowText(row, u"id"_s);
    p.accountId = rowText(row, u"account_id"_s);
    p.amountMinor = rowInt(row, u"amount_minor"_s);
    return p;
}

Json Posting::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["account_id"] = toStd(accountId);
    j["amount_minor"] = amountMinor;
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
    Transaction t;
    t.id = rowText(row, u"id"_s);
    t.type = enumFromDb<TransactionType>(rowText(row, u"type"_s));
    t.occurredAt = rowOccurredAt(row);
    t.currency = rowText(row, u"currency"_s);
    t.merchant = rowOptText(row, u"merchant"_s);
    t.description = rowOptText(row, u"description"_s);
    t.categoryId = rowOptText(row, u"category_id"_s);
    t.tags = rowJsonTextList(row, u"tags"_s);
    t.source = enumFromDb<Source>(rowText(row, u"source"_s));
    t.status = enumFromDb<TransactionStatus>(rowText(row, u"status"_s));
    t.confidence = rowOptReal(row, u"confidence"_s);
    t.refundOfId = rowOptText(row, u"refund_of_id"_s);
    t.recurringId = rowOptText(row, u"recurring_id"_s);
    t.eventFingerprint = rowOptText(row, u"event_fingerprint"_s);
    t.metadata = rowJsonMap(row, u"metadata"_s);
    t.createdAt = rowInt(row, u"created_at"_s);
    t.updatedAt = rowInt(row, u"updated_at"_s);
    t.postings = postings;
    return t;
}

Json Transaction::toPayload() const {
    Json j = Json::object();
    j["type"] = toStd(dbName(type));
    j["amount_minor"] = amountMinor();
    j["currency"] = toStd(currency);
    j["account_id"] = toStd(accountId());
    if (type == TransactionType::transfer) {
        j["to_account_id"] = toStd(*toAccountId());
    }
    j["category_id"] = jsonOrNull(categoryId);
    j["merchant"] = jsonOrNull(merchant);
    j["description"] = jsonOrNull(description);
    j["occurred_at"] = toStd(occurredAt.toIso8601String());
    j["tags"] = textListJson(tags);
    j["refund_of_id"] = jsonOrNull(refundOfId);
    j["metadata"] = metadata;
    return j;
}

Json Transaction::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    const Json payload = toPayload();
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        j[it.key()] = it.value();
    }
    j["source"] = toStd(dbName(source));
    j["status"] = toStd(dbName(status));
    j["confidence"] = optRealJson(confidence);
    j["recurring_id"] = jsonOrNull(recurringId);
    j["event_fingerprint"] = jsonOrNull(eventFingerprint);
    Json legs = Json::array();
    for (const Posting& p : postings) {
        legs.push_back(p.toJson());
    }
    j["postings"] = std::move(legs);
    j["created_at"] = toStd(isoUtcMillis(createdAt));
    j["updated_at"] = toStd(isoUtcMillis(updatedAt));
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
    t.occurredAt = OccurredAt::parse(jsonText(json, "occurred_at"));
    t.tags = jsonTextList(json, "tags");
    t.refundOfId = jsonOptText(json, "refund_of_id");
    t.metadata = jsonMap(json, "metadata");
    t.source = jsonEnum<Source>(json, "source");
    t.status = jsonEnum<TransactionStatus>(json, "status");
    t.confidence = jsonOptReal(json, "confidence");
    t.recurringId = jsonOptText(json, "recurring_id");
    t.eventFingerprint = jsonOptText(json, "event_fingerprint");
    for (const Json& leg : jsonList(json, "postings")) {
        t.postings.append(Posting::fromJson(leg));
    }
    t.createdAt = jsonIsoMillis(json, "created_at");
    t.updatedAt = jsonIsoMillis(json, "updated_at");
    return t;
}

} // namespace tavrin
