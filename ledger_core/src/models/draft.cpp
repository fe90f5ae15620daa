#include "ledger_core/models/draft.h"

#include "ledger_core/models/json_fields.h"
#include "ledger_core/models/occurred_at.h"

using namespace Qt::StringLiterals;

namespace tavrin {

Draft Draft::fromRow(const DbRow& row) {
    Draft d;
    d.id = rowText(row, u"id"_s);
    d.groupId = rowText(row, u"group_id"_s);
    d.kind = enumFromDb<DraftKind>(rowText(row, u"kind"_s));
    d.targetTransactionId = rowOptText(row, u"target_transaction_id"_s);
    d.source = enumFromDb<Source>(rowText(row, u"source"_s));
    d.sessionId = rowOptText(row, u"session_id"_s);
    d.eventFingerprint = rowOptText(row, u"event_fingerprint"_s);
    d.possibleDuplicateOf = rowOptText(row, u"possible_duplicate_of"_s);
    d.payload = rowJsonMap(row, u"payload"_s);
    d.interpreter = rowOptText(row, u"interpreter"_s);
    d.modelUsed = rowOptText(row, u"model_used"_s);
    d.confidence = rowOptReal(row, u"confidence"_s);
    d.missingFields = rowJsonTextList(row, u"missing_fields"_s);
    d.status = enumFromDb<DraftStatus>(rowText(row, u"status"_s));
    d.committedTransactionId = rowOptText(row, u"committed_transaction_id"_s);
    d.createdAt = rowInt(row, u"created_at"_s);
    d.resolvedAt = rowOptInt(row, u"resolved_at"_s);
    return d;
}

Json Draft::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["group_id"] = toStd(groupId);
    j["kind"] = toStd(dbName(kind));
    j["target_transaction_id"] = jsonOrNull(targetTransactionId);
    j["source"] = toStd(dbName(source));
    j["session_id"] = jsonOrNull(sessionId);
    j["event_fingerprint"] = jsonOrNull(eventFingerprint);
    j["possible_duplicate_of"] = jsonOrNull(possibleDuplicateOf);
    j["payload"] = payload;
    j["interpreter"] = jsonOrNull(interpreter);
    j["model_used"] = jsonOrNull(modelUsed);
    j["confidence"] = optRealJson(confidence);
    j["missing_fields"] = textListJson(missingFields);
    j["status"] = toStd(dbName(status));
    j["committed_transaction_id"] = jsonOrNull(committedTransactionId);
    j["created_at"] = toStd(isoUtcMillis(createdAt));
    j["resolved_at"] = optIsoMillisJson(resolvedAt);
    return j;
}

Draft Draft::fromJson(const Json& json) {
    requireJsonObject(json, u"draft"_s);
    Draft d;
    d.id = jsonText(json, "id");
    d.groupId = jsonText(json, "group_id");
    d.kind = jsonEnum<DraftKind>(json, "kind");
    d.targetTransactionId = jsonOptText(json, "target_transaction_id");
    d.source = jsonEnum<Source>(json, "source");
    d.sessionId = jsonOptText(json, "session_id");
    d.eventFingerprint = jsonOptText(json, "event_fingerprint");
    d.possibleDuplicateOf = jsonOptText(json, "possible_duplicate_of");
    d.payload = jsonMap(json, "payload");
    d.interpreter = jsonOptText(json, "interpreter");
    d.modelUsed = jsonOptText(json, "model_used");
    d.confidence = jsonOptReal(json, "confidence");
    d.missingFields = jsonTextList(json, "missing_fields");
    d.status = jsonEnum<DraftStatus>(json, "status");
    d.committedTransactionId = jsonOptText(json, "committed_transaction_id");
    d.createdAt = jsonIsoMillis(json, "created_at");
    d.resolvedAt = jsonOptIsoMillis(json, "resolved_at");
    return d;
}

} // namespace tavrin
