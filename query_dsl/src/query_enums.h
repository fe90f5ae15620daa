#pragma once

#include <QList>
#include <QString>

namespace tavrin {

// What a query computes. The order of the values is the order of the list.
enum class Metric { sum, count, avg, max, balance, forecast };

// How a query's rows are grouped.
enum class GroupBy { none, category, account, merchant, day, month, currency };

// The values in list order.
const QList<Metric>& metricValues();
const QList<GroupBy>& groupByValues();

// The bare value name, as written in JSON ("sum", "category").
QString jsonName(Metric v);
QString jsonName(GroupBy v);

// The text form: "Metric.sum", "GroupBy.category".
QString enumText(Metric v);
QString enumText(GroupBy v);

} // namespace tavrin
