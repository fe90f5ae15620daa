#include "tavrin/savings_plan.h"

#include "common/numbers.h"
#include "common/regex.h"

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// "固定" may stand between the month and the verb (「每个月固定存3000」).
TAVRIN_PATTERN(monthlyPattern, u"(每月|每个月|一个月)\\s*(?:固定\\s*)?(存|攒|省)\\s*([\\d.]+)\\s*(万|k|K|千)?")

TAVRIN_PATTERN(targetPattern, u"(攒到|存到|存够|攒够|凑够|达到)\\s*([\\d.]+)\\s*(万|k|K|千)?")

// Fraction digits kept: the rounding boundaries of a fen (at most seven decimals for the largest unit) are all
// exact within nine, so dropping the digits beyond cannot move a result across one.
constexpr int kKeptFractionDigits = 9;

qint64 unitFactor(const QString& unit) {
    if (unit == u"万"_s) {
        return 10000;
    }
    if (unit == u"k"_s || unit == u"K"_s || unit == u"千"_s) {
        return 1000;
    }
    return 1;
}

} // namespace

std::optional<qint64> savingsFigureMinor(const QString& digits, const QString& unit) {
    const qsizetype point = digits.indexOf(u'.');
    if (digits.isEmpty() || digits.count(u'.') > 1 || digits == u"."_s) {
        return std::nullopt;
    }
    const QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    fraction.truncate(kKeptFractionDigits);

    const qint64 scale = unitFactor(unit) * 100; // fen per unit of the figure
    // Whole part: digit by digit, overflow-checked.
    qint64 wholeValue = 0;
    for (QChar c : whole) {
        const auto shifted = checkedMul(wholeValue, 10);
        const auto next = shifted ? checkedAdd(*shifted, c.digitValue()) : std::nullopt;
        if (!next) {
            return std::nullopt;
        }
        wholeValue = *next;
    }
    const auto wholeFen = checkedMul(wholeValue, scale);
    if (!wholeFen) {
        return std::nullopt;
    }
    // Fraction part: numerator / 10^digits fen-units, at most 9 digits, so numerator * scale fits easily.
    qint64 numerator = 0;
    qint64 denominator = 1;
    for (QChar c : fraction) {
        numerator = numerator * 10 + c.digitValue();
        denominator *= 10;
    }
    const qint64 scaled = numerator * scale;
    qint64 fractionFen = scaled / denominator;
    if ((scaled % denominator) * 2 >= denominator) {
        ++fractionFen; // halves away from zero (every figure is positive)
    }
    return checkedAdd(*wholeFen, fractionFen);
}

std::optional<SavingsPlan> savingsPlanOf(const QString& text) {
    const QRegularExpressionMatch monthly = monthlyPattern().match(text);
    const QRegularExpressionMatch target = targetPattern().match(text);
    if (!monthly.hasMatch() || !target.hasMatch()) {
        return std::nullopt;
    }
    const auto monthlyMinor = savingsFigureMinor(monthly.captured(3), monthly.captured(4));
    const auto targetMinor = savingsFigureMinor(target.captured(2), target.captured(3));
    if (!monthlyMinor || !targetMinor || *monthlyMinor <= 0) {
        return std::nullopt;
    }
    const qint64 months = *targetMinor / *monthlyMinor + (*targetMinor % *monthlyMinor != 0 ? 1 : 0);
    return SavingsPlan{*monthlyMinor, *targetMinor, months};
}

QString SavingsPlan::yearsText() const {
    // Tenths of a year, halves up, without overflowing for huge month counts.
    const qint64 tenths = months / 12 * 10 + ((months % 12) * 10 + 6) / 12;
    return QString::number(tenths / 10) + u"."_s + QString::number(tenths % 10);
}

} // namespace tavrin
