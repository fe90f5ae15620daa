#pragma once

#include <QDate>
#include <QString>

namespace tavrin {

// Builds a date from a year, month and day, normalising parts that overflow the usual way:
// month 0 is December of the year before, month 13 is January of the next, day 0 is the last day of the
// month before, and a day beyond the month's length runs into the next month (February 30 is March 1 or 2).
QDate normalizedDate(int year, int month, int day);

// "yyyy-MM-dd" with the year padded to four digits.
QString isoDate(const QDate& d);

} // namespace tavrin
