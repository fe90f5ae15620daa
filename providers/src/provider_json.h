#pragma once

#include "common/json.h"

#include <QByteArray>
#include <QString>

namespace tavrin {

// Decodes a body (UTF-8, malformed sequences replaced) as JSON. Every decoder failure, including numbers out of
// range, is a FormatError.
Json decodeJsonBody(const QByteArray& utf8);
Json decodeJsonBody(const QString& text);

// The text of a JSON string value.
inline QString jsonText(const Json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace tavrin
