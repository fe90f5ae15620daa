#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// A savings plan read from a sentence such as 「每个月存3000，想攒到10万」: both figures in whole fen of CNY, and
// the months it takes (the target divided by the monthly saving, rounded up).
struct SavingsPlan {
    qint64 monthlyMinor = 0;
    qint64 targetMinor = 0;
    qint64 months = 0;

    // The months as years with one decimal, halves rounded up ("2.8" for 34 months).
    QString yearsText() const;

    bool operator==(const SavingsPlan&) const = default;
};

// The plan of a sentence that names a monthly saving and a target; none when either is missing, is not a decimal
// number (a lone point, two points), does not fit, or when the monthly saving comes to less than one fen.
std::optional<SavingsPlan> savingsPlanOf(const QString& text);

// A figure of the sentence ("2.5" with the unit "万") in whole fen: the decimal digits times the unit (10000 for 万,
// 1000 for k, K and 千, 1 for none) times 100, halves away from zero. Read by integer arithmetic; none when the
// digits are not a decimal number or the result does not fit.
std::optional<qint64> savingsFigureMinor(const QString& digits, const QString& unit);

} // namespace tavrin
