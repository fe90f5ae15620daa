#pragma once

#include "common/json.h"
#include "ledger_core/remote_apply.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Messages of answers from the sync server that do not decode: a FormatError for bytes that are not UTF-8 or
// not JSON, a TypeError for JSON of the wrong shape ("answer key accepted is not a whole number").
namespace SyncWireText {
inline const QString notUtf8 = QStringLiteral("answer is not UTF-8");
inline const QString notJson = QStringLiteral("answer is not JSON: ");
inline const QString notObject = QStringLiteral("answer is not a JSON object");
inline const QString keyPrefix = QStringLiteral("answer key ");
inline const QString changeKeyPrefix = QStringLiteral("pulled change key ");
inline const QString changeNotObject = QStringLiteral("pulled change is not a JSON object");
inline const QString notWholeNumber = QStringLiteral(" is not a whole number");
inline const QString notBoolean = QStringLiteral(" is not a boolean");
inline const QString notList = QStringLiteral(" is not a list");
inline const QString notText = QStringLiteral(" is not a text");
inline const QString emptyText = QStringLiteral(" is empty");
inline const QString notObjectOrNull = QStringLiteral(" is not an object or null");
inline const QString notTime = QStringLiteral(" is not a valid time");
} // namespace SyncWireText

// An answer's body as a JSON object: strict UTF-8 (FormatError), then JSON (FormatError), then an object
// (TypeError).
Json decodeJsonObject(const QByteArray& body);

// Readers of an answer's keys; a missing key or one of another kind is a TypeError naming it. A whole number is a
// JSON integer, or a real without a fraction, that fits a qint64.
qint64 answerWholeNumber(const Json& object, const char* key);
bool answerBoolean(const Json& object, const char* key);
const Json& answerList(const Json& object, const char* key);

// The `seq` of a pulled change, none when the change has no readable one.
std::optional<qint64> pulledSeq(const Json& change);

// One pulled change: seq and at whole numbers, entity, entity_id and device_id texts (the last two not empty),
// deleted true only for the JSON true, payload an object, null or absent. TypeError naming the key otherwise.
RemoteChange readPulledChange(const Json& change);

} // namespace tavrin
