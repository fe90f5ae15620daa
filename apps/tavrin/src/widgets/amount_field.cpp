/*
 * Converts amounts between minor units and field text. A currency that Currency knows goes through
 * Money formatting and parsing. Any other code is shown and read as bare integer minor units, with
 * a digits-only validator on the field.
 */
#include "tavrin/widgets/amount_field.h"

#include "common/errors.h"
#include "common/regex.h"
#include "common/text.h"
#include "ledger_core/models/money.h"
#include "tavrin/widgets/display.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

QString displayAmount(qint64 minor, const QString& currency) {
    if (!Currency::isKnown(currency)) {
        return QString::number(minor) + u' ' + currency;
    }
    return fmtMoney(minor, currency);
}

QString amountFieldText(qint64 minor, const QString& currency) {
    if (!Currency::isKnown(currency)) {
        return QString::number(minor);
    }
    return Money(minor, currency).toDecimalString();
}

std::optional<qint64> readAmountField(const QString& text, const QString& currency) {
    const QString clean = trimmed(text);
    if (!Currency::isKnown(currency)) {
        // For example, "2850" becomes 2850 by multiplying by ten and adding each digit. Nineteen
        // digits could pass the qint64 maximum, so longer text is refused, and any sign, blank or
        // comma inside fails.
        if (clean.isEmpty() || clean.size() > 18) { // 18 digits always fit a qint64
            return std::nullopt;
        }
        qint64 minor = 0;
        for (const QChar c : clean) {
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            minor = minor * 10 + (c.unicode() - u'0');
        }
        return minor;
    }
    try {
        return Money::parse(clean, currency).amountMinor();
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

namespace {

TAVRIN_PATTERN(digitsRe, u"[0-9]*")

} // namespace

void prepareAmountField(QLineEdit* field, const QString& currency) {
    if (!Currency::isKnown(currency)) {
        // The validator is parented to the field, so it goes away with it; known currencies get no
        // validator here.
        field->setValidator(new QRegularExpressionValidator(digitsRe(), field));
    }
}

} // namespace tavrin
