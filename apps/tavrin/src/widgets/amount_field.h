#pragma once

#include <QLineEdit>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Amounts in a currency outside the currency table (a record synced from elsewhere) are shown and typed as their
// minor units with the code, since neither the decimal formatting nor Money::parse accepts such a code.

// fmtMoney, or "2850 XYZ" for a currency outside the table.
QString displayAmount(qint64 minor, const QString& currency);
// The text an amount field starts with: the plain decimal text ("28.50"), or the minor units outside the table.
QString amountFieldText(qint64 minor, const QString& currency);
// The amount typed into a field: Money::parse of the text in the currency (blanks around and "," ignored), or,
// outside the table, digits only as minor units. None when the text does not read.
std::optional<qint64> readAmountField(const QString& text, const QString& currency);
// Outside the table the field accepts digits only.
void prepareAmountField(QLineEdit* field, const QString& currency);

} // namespace tavrin
