/*
 * Wraps the JSON parser so any decoder exception surfaces as a FormatError; the QString overload
 * goes through UTF-8.
 */
#include "providers/provider_json.h"

#include "common/errors.h"

namespace tavrin {

Json decodeJsonBody(const QByteArray& utf8) {
    try {
        return parseJson(utf8);
    } catch (const Json::exception& e) {
        throw FormatError(QStringLiteral("invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

Json decodeJsonBody(const QString& text) {
    return decodeJsonBody(text.toUtf8());
}

} // namespace tavrin
