/*
 * Holds amounts as signed 64-bit counts of minor units and converts them to and from decimal text
 * using each currency's digits from a fixed table. parse validates the text with a regex, pads the
 * fraction to the currency's digits, accumulates all digits with an overflow guard and then caps
 * the result at kMaxAmountMinor; toDecimalString splits the magnitude by 10^digits to go back.
 * Anything needing digits calls Currency::minorUnitOf, which throws for a code outside the table,
 * and subtraction and comparison demand equal codes.
 */
#include "ledger_core/models/money.h"

#include "common/errors.h"
#include "common/regex.h"
#include "common/text.h"

#include <QHashFunctions>

#include <limits>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Magnitude of the most negative amount; the largest positive one is one less.
constexpr quint64 kMinMagnitude = quint64(1) << 63;

const QRegularExpression& moneyRe() {
    // An optional minus, digits, and optionally a point followed by more digits: no plus sign, no
    // bare point. Commas are removed before matching, so "1,2,3" reads as 123.
    static const QRegularExpression re = ecmaRegex(uR"(^(-)?(\d+)(?:\.(\d+))?$)");
    return re;
}

void requireSameCurrency(const Money& left, const Money& right) {
    if (left.currency() != right.currency()) {
        throw ArgumentError(kCurrencyMismatch + left.currency() + kCurrencyMismatchVs + right.currency());
    }
}

} // namespace

// Built once on first call: 28 codes with two digits, then 3 with no minor unit and 2 with three.
const QList<std::pair<QString, int>>& Currency::table() {
    static const QList<std::pair<QString, int>> codes = [] {
        QList<std::pair<QString, int>> t;
        for (const char16_t* code : {u"CNY", u"USD", u"EUR", u"GBP", u"HKD", u"TWD", u"SGD", u"AUD", u"CAD", u"CHF",
                                     u"THB", u"MYR", u"PHP", u"INR", u"RUB", u"BRL", u"MXN", u"NZD", u"SEK", u"NOK",
                                     u"DKK", u"PLN", u"CZK", u"TRY", u"ZAR", u"AED", u"SAR", u"IDR"}) {
            t.append({QString::fromUtf16(code), 2});
        }
        for (const char16_t* code : {u"JPY", u"KRW", u"VND"}) {
            t.append({QString::fromUtf16(code), 0});
        }
        for (const char16_t* code : {u"KWD", u"BHD"}) {
            t.append({QString::fromUtf16(code), 3});
        }
        return t;
    }();
    return codes;
}

int Currency::minorUnitOf(const QString& code) {
    for (const auto& [known, digits] : table()) {
        if (known == code) {
            return digits;
        }
    }
    throw ArgumentError(kUnknownCurrency, kCurrencyArgument, code);
}

bool Currency::isKnown(const QString& code) {
    for (const auto& entry : table()) {
        if (entry.first == code) {
            return true;
        }
    }
    return false;
}

Money Money::parse(const QString& text, const QString& currency) {
    const int digits = Currency::minorUnitOf(currency);
    QString cleaned = trimmed(text);
    cleaned.remove(u',');
    const QRegularExpressionMatch m = moneyRe().match(cleaned);
    if (!m.hasMatch()) {
        throw FormatError(kInvalidMoneyText + text);
    }
    const bool negative = m.capturedLength(1) > 0;
    const QString whole = m.captured(2);
    QString fraction = m.captured(3);
    if (fraction.size() > digits) {
        throw FormatError(text + kExceeds + currency + kPrecisionOpen + QString::number(digits) + kPrecisionClose);
    }
    // Padding makes the digits exact: "-1,280.5" in CNY gives whole "1280" and fraction "50", read
    // below as 128050 and stored as -128050.
    fraction = fraction.leftJustified(digits, u'0');

    // whole * 10^digits + fraction is the decimal number of the digits of both written one after the other.
    const quint64 limit = negative ? kMinMagnitude : kMinMagnitude - 1;
    quint64 magnitude = 0;
    for (const QString& part : {whole, fraction}) {
        for (const QChar c : part) {
            const quint64 digit = static_cast<quint64>(c.unicode() - u'0');
            // Equivalent to magnitude * 10 + digit > limit without computing that sum, so it can
            // never wrap past 64 bits.
            if (magnitude > (limit - digit) / 10) {
                throw FormatError(kMoneyOutOfRange + text);
            }
            magnitude = magnitude * 10 + digit;
        }
    }
    // A second, tighter bound that applies to either sign.
    if (magnitude > static_cast<quint64>(kMaxAmountMinor)) {
        throw FormatError(kMoneyOutOfRange + text);
    }
    qint64 amount = 0;
    if (!negative) {
        amount = static_cast<qint64>(magnitude);
    } else if (magnitude == kMinMagnitude) {
        amount = std::numeric_limits<qint64>::min();
    } else {
        amount = -static_cast<qint64>(magnitude);
    }
    return Money(amount, currency);
}

// E.g. -5 in CNY: scale 100, magnitude 5, giving "-", "0" and ".05"; with 0 digits (JPY) no point
// is written.
QString Money::toDecimalString() const {
    const int digits = Currency::minorUnitOf(m_currency);
    quint64 scale = 1;
    for (int i = 0; i < digits; ++i) {
        scale *= 10;
    }
    // Unsigned magnitude: well defined for the most negative amount too.
    const quint64 magnitude =
        m_amountMinor < 0 ? quint64(0) - static_cast<quint64>(m_amountMinor) : static_cast<quint64>(m_amountMinor);
    QString out;
    if (m_amountMinor < 0) {
        out += u'-';
    }
    out += QString::number(magnitude / scale);
    if (digits > 0) {
        out += u'.' + QString::number(magnitude % scale).rightJustified(digits, u'0');
    }
    return out;
}

QString Money::toString() const {
    return toDecimalString() + u' ' + m_currency;
}

Money Money::operator-(const Money& other) const {
    requireSameCurrency(*this, other);
    qint64 result = 0;
    // The compiler builtin reports overflow before the wrapped result could be used.
    if (__builtin_sub_overflow(m_amountMinor, other.m_amountMinor, &result)) {
        throw ArgumentError(kMoneyDifferenceOutOfRange + QString::number(m_amountMinor) + u" - "_s +
                            QString::number(other.m_amountMinor));
    }
    return Money(result, m_currency);
}

int Money::compareTo(const Money& other) const {
    requireSameCurrency(*this, other);
    return m_amountMinor < other.m_amountMinor ? -1 : (m_amountMinor > other.m_amountMinor ? 1 : 0);
}

// Hashes both members, matching the defaulted operator== that compares both.
size_t qHash(const Money& m, size_t seed) noexcept {
    return qHashMulti(seed, m.amountMinor(), m.currency());
}

} // namespace tavrin
