/*
 * Reads and writes one answer row as JSON. fromJson requires "key", "label", "currency" and
 * "value_minor" through the local required helper. It reads "count" and "transaction_id" only when
 * they are present, leaving 0 and nullopt otherwise. toJson writes every field plus a decimal
 * "value" derived through Money. fromJson never reads "value" back, so the decimal text cannot
 * disagree with value_minor after a round trip.
 */
#include "query_dsl/query_row.h"

#include "ledger_core/models/money.h"
#include "query_dsl/json_reading.h"
#include "query_dsl/query_json_texts.h"

namespace tavrin {

using namespace query_json;

namespace {

// A missing key throws the same message as a wrong kind would, using the suffix the caller passes
// in: an absent "key" reads "key must be string" and an absent "value_minor" reads "value_minor
// must be number".
const Json& required(const Json& json, QLatin1StringView key, QLatin1StringView kindSuffix) {
    const auto it = json.find(detail::stdKey(key));
    if (it == json.end()) {
        throw TypeError(key + kindSuffix);
    }
    return *it;
}

} // namespace

QueryRow QueryRow::fromJson(const Json& json) {
    detail::requireObject(json, kRow);
    QueryRow row;
    row.key = detail::requireText(required(json, kKey, kMustBeString), kKey);
    row.label = detail::requireText(required(json, kLabel, kMustBeString), kLabel);
    row.currency = detail::requireText(required(json, kCurrency, kMustBeString), kCurrency);
    // Fractions are truncated (2850.9 reads as 2850). A value too large for 64 bits, such as 1e30,
    // is refused with a FormatError saying it is out of range.
    row.valueMinor = detail::requireTruncatedInt(required(json, kValueMinor, kMustBeNumber), kValueMinor);
    if (const auto it = json.find(detail::stdKey(kCount)); it != json.end()) {
        row.count = detail::requireTruncatedInt(*it, kCount);
    }
    if (const auto it = json.find(detail::stdKey(kTransactionId)); it != json.end()) {
        row.transactionId = detail::requireText(*it, kTransactionId);
    }
    return row;
}

Json QueryRow::toJson() const {
    Json out = Json::object();
    out[detail::stdKey(kKey)] = toStd(key);
    out[detail::stdKey(kLabel)] = toStd(label);
    out[detail::stdKey(kCurrency)] = toStd(currency);
    out[detail::stdKey(kValueMinor)] = valueMinor;
    // The decimal places come from the currency: 2850 CNY gives "28.50", -5 CNY gives "-0.05",
    // 1234 JPY gives "1234" and 1234 KWD gives "1.234".
    out[detail::stdKey(kValue)] = toStd(Money(valueMinor, currency).toDecimalString());
    // count is written even when it is 0, unlike transaction_id, which appears only for rows that
    // carry one.
    out[detail::stdKey(kCount)] = count;
    if (transactionId) {
        out[detail::stdKey(kTransactionId)] = toStd(*transactionId);
    }
    return out;
}

} // namespace tavrin
