#include "common/dates.h"

namespace tavrin {

QDate normalizedDate(int year, int month, int day) {
    // Bring the month into 1..12, carrying whole years (floor division for months <= 0).
    const int m0 = month - 1;
    const int carry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    const int y = year + carry;
    const int m = m0 - carry * 12 + 1;
    return QDate(y, m, 1).addDays(static_cast<qint64>(day) - 1);
}

QString isoDate(const QDate& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

} // namespace tavrin
