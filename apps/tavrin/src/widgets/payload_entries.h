#pragma once

#include "common/json.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Lenient readers of a draft payload for display and editing: a value of another kind than asked reads as none,
// since a draft may wait with any payload the interpreters or a sync peer produced.

// The entry under key, null when absent or when the payload is not a map.
const Json* payloadEntry(const Json& payload, const QString& key);
// The entry when it is a text.
std::optional<QString> payloadText(const Json& payload, const QString& key);
// The entry when it is a JSON integer that fits a qint64.
std::optional<qint64> payloadInteger(const Json& payload, const QString& key);
// An id: a text that is not empty.
std::optional<QString> payloadId(const Json& payload, const QString& key);

} // namespace tavrin
