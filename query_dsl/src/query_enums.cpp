/*
 * Maps the Metric and GroupBy enumerations to their bare JSON names and to their
 * "Metric."/"GroupBy." text forms, and lists their values in declaration order. enumText is built
 * on jsonName, so a new enumerator needs a case in jsonName and an entry in its list function;
 * without them its names come out empty and the list skips it.
 */
#include "query_dsl/query_enums.h"

#include "query_dsl/query_json_texts.h"

namespace tavrin {

// The function-local static is built once, on the first call, and every caller gets a reference to
// that same list.
const QList<Metric>& metricValues() {
    static const QList<Metric> values{Metric::sum, Metric::count,   Metric::avg,
                                      Metric::max, Metric::balance, Metric::forecast};
    return values;
}

const QList<GroupBy>& groupByValues() {
    static const QList<GroupBy> values{GroupBy::none, GroupBy::category, GroupBy::account, GroupBy::merchant,
                                       GroupBy::day,  GroupBy::month,    GroupBy::currency};
    return values;
}

QString jsonName(Metric v) {
    switch (v) {
    case Metric::sum:
        return QStringLiteral("sum");
    case Metric::count:
        return QStringLiteral("count");
    case Metric::avg:
        return QStringLiteral("avg");
    case Metric::max:
        return QStringLiteral("max");
    case Metric::balance:
        return QStringLiteral("balance");
    case Metric::forecast:
        return QStringLiteral("forecast");
    }
    // Reached only for a value outside the named enumerators, such as an integer cast to Metric;
    // the empty name makes enumText return just "Metric.".
    return {};
}

QString jsonName(GroupBy v) {
    switch (v) {
    case GroupBy::none:
        return QStringLiteral("none");
    case GroupBy::category:
        return QStringLiteral("category");
    case GroupBy::account:
        return QStringLiteral("account");
    case GroupBy::merchant:
        return QStringLiteral("merchant");
    case GroupBy::day:
        return QStringLiteral("day");
    case GroupBy::month:
        return QStringLiteral("month");
    case GroupBy::currency:
        return QStringLiteral("currency");
    }
    return {};
}

// For example, Metric::avg gives "Metric." + "avg" = "Metric.avg".
QString enumText(Metric v) {
    return query_json::kMetricTextPrefix + jsonName(v);
}
QString enumText(GroupBy v) {
    return query_json::kGroupByTextPrefix + jsonName(v);
}

} // namespace tavrin
