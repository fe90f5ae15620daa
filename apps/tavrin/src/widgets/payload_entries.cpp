/*
 * Reads one entry of a JSON payload by key without throwing. payloadEntry finds the raw value and
 * each typed reader builds on it, so a missing key, a non-object payload or a value of another
 * kind all give nullopt.
 */
#include "tavrin/widgets/payload_entries.h"

#include <limits>

namespace tavrin {

const Json* payloadEntry(const Json& payload, const QString& key) {
    if (!payload.is_object()) {
        return nullptr;
    }
    const auto it = payload.find(toStd(key));
    return it == payload.end() ? nullptr : &*it;
}

std::optional<QString> payloadText(const Json& payload, const QString& key) {
    const Json* value = payloadEntry(payload, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return fromStd(value->get<std::string>());
}

std::optional<qint64> payloadInteger(const Json& payload, const QString& key) {
    const Json* value = payloadEntry(payload, key);
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    // An unsigned value above qint64's maximum, such as 2^63, reads as none instead of wrapping to
    // a negative number.
    if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return value->get<qint64>();
}

std::optional<QString> payloadId(const Json& payload, const QString& key) {
    std::optional<QString> id = payloadText(payload, key);
    if (id && id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

} // namespace tavrin
