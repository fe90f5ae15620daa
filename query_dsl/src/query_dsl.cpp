/*
 * Reads a query map into QueryDsl and writes it back. fromJson checks that the map is an object,
 * then reads each key through a helper that supplies its default when the key is absent or null;
 * the helpers from json_reading make each failure name its key. toJson writes every field except
 * an empty filter and absent ranges, always giving the types as a list.
 */
#include "query_dsl/query_dsl.h"

#include "query_dsl/json_reading.h"
#include "query_dsl/query_json_texts.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

using namespace query_json;

namespace {

// The singular key wins: "types" is read only when "type" is absent or null. A single text is one
// name, an array a list of names, so {"types": ["income", "refund"]} gives two types, while
// {"type": []} passes strList and then fails as empty. Duplicate names are kept.
QList<TransactionType> readTypes(const Json& json) {
    const Json* value = detail::field(json, kType);
    if (value == nullptr) {
        value = detail::field(json, kTypes);
    }
    if (value == nullptr) {
        return {TransactionType::expense};
    }
    QStringList names;
    if (value->is_string()) {
        names.append(fromStd(value->get_ref<const std::string&>()));
    } else {
        names = detail::strList(value, kType);
    }
    QList<TransactionType> types;
    types.reserve(names.size());
    // A name outside the list is a format error naming the key, as for the other enumerations: a query map comes
    // from outside (a model's answer), and its reader must not fail with a programming error.
    for (const QString& name : names) {
        const QList<TransactionType>& known = enumValues<TransactionType>();
        const auto it = std::find_if(known.begin(), known.end(), [&](TransactionType t) { return dbName(t) == name; });
        if (it == known.end()) {
            throw FormatError(kType + kUnknownValue + name);
        }
        types.append(*it);
    }
    if (types.isEmpty()) {
        throw FormatError(QString(kTypeMustNotBeEmpty));
    }
    return types;
}

// Models asked for "no comparison" often write the range with two empty texts.
bool isEmptyRange(const Json& value) {
    const Json* from = detail::field(value, kFrom);
    const Json* to = detail::field(value, kTo);
    return from != nullptr && to != nullptr && from->is_string() && to->is_string() &&
           from->get_ref<const std::string&>().empty() && to->get_ref<const std::string&>().empty();
}

// Absent or null gives no range; anything present must be an object (TypeError naming the key)
// before the empty test, so {"compare_to": "x"} fails rather than meaning none. Only compare_to
// passes emptyMeansNone, so an empty time_range still reaches DateRange::fromJson and fails its
// shape check.
std::optional<DateRange> readRange(const Json& json, QLatin1StringView key, bool emptyMeansNone) {
    const Json* value = detail::field(json, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    detail::requireObject(*value, key);
    if (emptyMeansNone && isEmptyRange(*value)) {
        return std::nullopt;
    }
    return DateRange::fromJson(*value);
}

// Limits outside 1..500 are pulled to the nearest end: 0 and -3 give 1, 600 gives 500.
int clampLimit(qint64 n) {
    return static_cast<int>(std::clamp<qint64>(n, QueryDsl::kMinLimit, QueryDsl::kMaxLimit));
}

// Any JSON number, truncated towards zero and clamped; NaN is no number.
int readLimit(const Json& json) {
    const Json* value = detail::field(json, kLimit);
    if (value == nullptr) {
        return QueryDsl::kDefaultLimit;
    }
    // Unsigned values are compared before any conversion, so a value above the qint64 maximum
    // becomes 500 instead of passing through a signed cast.
    if (value->is_number_unsigned()) {
        const auto u = value->get<quint64>();
        return u >= static_cast<quint64>(QueryDsl::kMaxLimit) ? QueryDsl::kMaxLimit
                                                              : clampLimit(static_cast<qint64>(u));
    }
    if (value->is_number_integer()) {
        return clampLimit(value->get<qint64>());
    }
    // Examples: 3.9 gives 3, -0.5 truncates to 0 and clamps to 1, 1e300 and infinity give 500.
    // NaN, booleans, texts and any other kind fall through to the TypeError.
    if (value->is_number_float() && !std::isnan(value->get<double>())) {
        // Clamp before converting, so that huge values and infinities never reach an integer.
        const double x =
            std::clamp(std::trunc(value->get<double>()), double(QueryDsl::kMinLimit), double(QueryDsl::kMaxLimit));
        return static_cast<int>(x);
    }
    throw TypeError(kLimit + kMustBeNumber);
}

// Only the text of kDesc keeps the descending order; any other present value, of whatever kind,
// gives ascending instead of an error.
bool readDesc(const Json& json) {
    const Json* value = detail::field(json, kOrder);
    if (value == nullptr) {
        return true;
    }
    return value->is_string() && value->get_ref<const std::string&>() == detail::stdKey(kDesc);
}

} // namespace

QueryDsl QueryDsl::fromJson(const Json& json) {
    detail::requireObject(json, kQuery);
    QueryDsl q;
    // Each key is read in turn and the first throw ends the read; order comes last and never
    // throws.
    q.metric = detail::enumValue(metricValues(), &jsonName, detail::field(json, kMetric), kMetric, Metric::sum);
    q.type = readTypes(json);
    q.timeRange = readRange(json, kTimeRange, false);
    q.groupBy = detail::enumValue(groupByValues(), &jsonName, detail::field(json, kGroupBy), kGroupBy, GroupBy::none);
    if (const Json* filter = detail::field(json, kFilter)) {
        q.filter = QueryFilter::fromJson(*filter);
    }
    q.compareTo = readRange(json, kCompareTo, true);
    q.limit = readLimit(json);
    q.desc = readDesc(json);
    return q;
}

Json QueryDsl::toJson() const {
    Json out = Json::object();
    out[detail::stdKey(kMetric)] = toStd(jsonName(metric));
    Json types = Json::array();
    for (TransactionType t : type) {
        types.push_back(toStd(dbName(t)));
    }
    out[detail::stdKey(kType)] = std::move(types);
    if (timeRange) {
        out[detail::stdKey(kTimeRange)] = timeRange->toJson();
    }
    out[detail::stdKey(kGroupBy)] = toStd(jsonName(groupBy));
    Json filterJson = filter.toJson();
    if (!filterJson.empty()) {
        out[detail::stdKey(kFilter)] = std::move(filterJson);
    }
    if (compareTo) {
        out[detail::stdKey(kCompareTo)] = compareTo->toJson();
    }
    out[detail::stdKey(kLimit)] = limit;
    out[detail::stdKey(kOrder)] = toStd(desc ? QString(kDesc) : QString(kAsc));
    return out;
}

} // namespace tavrin
