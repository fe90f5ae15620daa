#include "ledger_core/models/draft.h"

#include "ledger_core/models/column_readers.h"
#include "ledger_core/models/json_fields.h"
#include "ledger_core/models/occurred_at.h"

#include <array>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The columns of `drafts` a Draft is read from, in the order of Draft::selectColumns.
enum Column : int {
    // Each enumerator is a column's index. The order must match columnNames, and a new column goes
    // before cCount in both.
    cId,
    cGroupId,
    cKind,
    cTargetTransactionId,
    cSource,
    cSessionId,
    cEventFingerprint,
    cPossibleDuplicateOf,
    cPayload,
    cInterpreter,
    cModelUsed,
    cConfidence,
    cMissingFields,
    cStatus,
    cCommittedTransactionId,
    cCreatedAt,
    cResolvedAt,
    // The number of columns, which sizes the names array and the readers' templates.
    cCount
};

const std::array<QString, cCount>& columnNames() {
    // Built once on first use; the readers hold references to it, which stay valid for the
    // program's life.
    static const std::array<QString, cCount> names{u"id"_s,
                                                   u"group_id"_s,
                                                   u"kind"_s,
                                                   u"target_transaction_id"_s,
                                                   u"source"_s,
                                                   u"session_id"_s,
                                                   u"event_fingerprint"_s,
                                                   u"possible_duplicate_of"_s,
                                                   u"payload"_s,
                                                   u"interpreter"_s,
                                                   u"model_used"_s,
                                                   u"confidence"_s,
                                                   u"missing_fields"_s,
                                                   u"status"_s,
                                                   u"committed_transaction_id"_s,
                                                   u"created_at"_s,
                                                   u"resolved_at"_s};
    return names;
}

// One body serves both views, so row and cursor reads apply the same conversions and checks in the
// same order.
template <class Row> Draft readDraft(const Row& row) {
    Draft d;
    d.id = row.text(cId);
    d.groupId = row.text(cGroupId);
    d.kind = enumFromDb<DraftKind>(row.text(cKind));
    d.targetTransactionId = row.optText(cTargetTransactionId);
    d.source = enumFromDb<Source>(row.text(cSource));
    d.sessionId = row.optText(cSessionId);
    d.eventFingerprint = row.optText(cEventFingerprint);
    d.possibleDuplicateOf = row.optText(cPossibleDuplicateOf);
    // The payload column holds JSON text, which the view's map reader parses into a JSON object.
    d.payload = row.map(cPayload);
    d.interpreter = row.optText(cInterpreter);
    d.modelUsed = row.optText(cModelUsed);
    d.confidence = row.optReal(cConfidence);
    // missing_fields is stored as a JSON list of texts.
    d.missingFields = row.textList(cMissingFields);
    d.status = enumFromDb<DraftStatus>(row.text(cStatus));
    d.committedTransactionId = row.optText(cCommittedTransactionId);
    d.createdAt = row.integer(cCreatedAt);
    d.resolvedAt = row.optInteger(cResolvedAt);
    return d;
}

} // namespace

Draft Draft::fromRow(const DbRow& row) {
    return readDraft(RowByName<cCount>{row, columnNames()});
}

const QString& Draft::selectColumns() {
    // Names without a prefix, joined with ", ", built once.
    static const QString columns = columnList(columnNames());
    return columns;
}

Draft Draft::fromCursor(const DbCursor& row, int first) {
    // first is the cursor position of this draft's id column; the other columns follow in enum
    // order, as in selectColumns.
    return readDraft(RowByPosition<cCount>{row, first, columnNames()});
}

Json Draft::toJson() const {
    // 17 matches the number of entries appended below.
    Json j = jsonObject(17);
    appendEntry(j, "id", toStd(id));
    appendEntry(j, "group_id", toStd(groupId));
    appendEntry(j, "kind", toStd(dbName(kind)));
    appendEntry(j, "target_transaction_id", jsonOrNull(targetTransactionId));
    appendEntry(j, "source", toStd(dbName(source)));
    appendEntry(j, "session_id", jsonOrNull(sessionId));
    appendEntry(j, "event_fingerprint", jsonOrNull(eventFingerprint));
    appendEntry(j, "possible_duplicate_of", jsonOrNull(possibleDuplicateOf));
    appendEntry(j, "payload", payload);
    appendEntry(j, "interpreter", jsonOrNull(interpreter));
    appendEntry(j, "model_used", jsonOrNull(modelUsed));
    appendEntry(j, "confidence", optRealJson(confidence));
    appendEntry(j, "missing_fields", textListJson(missingFields));
    appendEntry(j, "status", toStd(dbName(status)));
    appendEntry(j, "committed_transaction_id", jsonOrNull(committedTransactionId));
    // The row's integer milliseconds become ISO UTC text here; fromJson reads that text back
    // through jsonIsoMillis.
    appendEntry(j, "created_at", toStd(isoUtcMillis(createdAt)));
    // null while the draft is unresolved.
    appendEntry(j, "resolved_at", optIsoMillisJson(resolvedAt));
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
    // payload must be a JSON object in the map.
    d.payload = jsonMap(json, "payload");
    d.interpreter = jsonOptText(json, "interpreter");
    d.modelUsed = jsonOptText(json, "model_used");
    d.confidence = jsonOptReal(json, "confidence");
    d.missingFields = jsonTextList(json, "missing_fields");
    d.status = jsonEnum<DraftStatus>(json, "status");
    d.committedTransactionId = jsonOptText(json, "committed_transaction_id");
    // Times are read back from ISO text into UTC milliseconds, matching what toJson writes.
    d.createdAt = jsonIsoMillis(json, "created_at");
    d.resolvedAt = jsonOptIsoMillis(json, "resolved_at");
    return d;
}

} // namespace tavrin
