#include "query_dsl/date_range.h"

#include "common/dates.h"
#include "common/errors.h"
#include "common/regex.h"
#include "query_dsl/json_reading.h"
#include "query_dsl/query_json_texts.h"

namespace tavrin {

using namespace query_json;

namespace {

TAVRIN_PATTERN(dayShapeRe, u"^\\d{4}-\\d{2}-\\d{2}$")

// The Gregorian calendar repeats every 400 years, which are exactly this many days.
constexpr qint64 kDaysPer400Years = 146097;

QString boundText(const Json& obj, QLatin1StringView key) {
    const auto it = obj.find(detail::stdKey(key));
    if (it == obj.end() || !it->is_string()) {
        throw FormatError(QString(kRangeShape));
    }
    QString text = fromStd(it->get_ref<const std::string&>());
    if (!isRangeDateShape(text)) {
        throw FormatError(QString(kRangeShape));
    }
    return text;
}

QString clampedIsoDate(const QDate& day) {
    static const QDate first(1, 1, 1);
    static const QDate last(9999, 12, 31);
    if (day < first) {
        return QStringLiteral("0000-01-01");
    }
    if (day > last) {
        return isoDate(last);
    }
    return isoDate(day);
}

} // namespace

bool isRangeDateShape(QStringView text) {
    return dayShapeRe().match(text).hasMatch();
}

QDate parseRangeDate(QStringView text) {
    if (!isRangeDateShape(text)) {
        throw FormatError(QString(kRangeShape));
    }
    const int year = text.sliced(0, 4).toInt();
    const int month = text.sliced(5, 2).toInt();
    const int day = text.sliced(8, 2).toInt();
    // QDate has no year 0 and refuses days that do not exist. Build the date 400 years later, where every
    // year of the shape is an ordinary positive year, and step back one full cycle.
    return normalizedDate(year + 400, month, day).addDays(-kDaysPer400Years);
}

DateRange DateRange::fromJson(const Json& json) {
    detail::requireObject(json, kTimeRange);
    DateRange range{boundText(json, kFrom), boundText(json, kTo)};
    if (range.from > range.to) {
        throw FormatError(QString(kRangeOrder));
    }
    return range;
}

Json DateRange::toJson() const {
    Json out = Json::object();
    out[detail::stdKey(kFrom)] = toStd(from);
    out[detail::stdKey(kTo)] = toStd(to);
    return out;
}

QDate DateRange::firstDay() const {
    return parseRangeDate(from);
}
QDate DateRange::lastDay() const {
    return parseRangeDate(to);
}

DateRange DateRange::normalized() const {
    return DateRange{clampedIsoDate(firstDay()), clampedIsoDate(lastDay())};
}

} // namespace tavrin
