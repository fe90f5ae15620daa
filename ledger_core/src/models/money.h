#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <utility>

namespace tavrin {

// Messages of the money failures, shared by the code and its tests.
inline const QString kUnknownCurrency = QStringLiteral("unknown currency");
inline const QString kCurrencyArgument = QStringLiteral("currency");
inline const QString kInvalidMoneyText = QStringLiteral("invalid money text: ");
inline const QString kExceeds = QStringLiteral(" exceeds ");
inline const QString kPrecisionOpen = QStringLiteral(" precision (");
inline const QString kPrecisionClose = QStringLiteral(")");
// Money text whose minor units do not fit a signed 64-bit integer.
inline const QString kMoneyOutOfRange = QStringLiteral("money text out of range: ");
// The largest amount in minor units the ledger reads anywhere (a hundred billion yuan): no sum of a ledger's
// amounts can then leave the 64-bit minor units.
inline constexpr qint64 kMaxAmountMinor = 10'000'000'000'000;
inline const QString kCurrencyMismatch = QStringLiteral("currency mismatch: ");
inline const QString kCurrencyMismatchVs = QStringLiteral(" vs ");
// A difference whose result does not fit a signed 64-bit integer.
inline const QString kMoneyDifferenceOutOfRange = QStringLiteral("money difference out of range: ");

// The fixed table of known currencies and the digits of their minor units.
class Currency {
public:
    // The 33 codes in table order, each with its digits.
    static const QList<std::pair<QString, int>>& table();
    // Digits of the code's minor unit. Throws ArgumentError (name "currency", message "unknown currency",
    // value the code) for a code not in the table. Codes are compared exactly (upper case).
    static int minorUnitOf(const QString& code);
    static bool isKnown(const QString& code);
};

// An amount in whole minor units of a currency. Immutable.
class Money {
public:
    Money() = default;
    Money(qint64 amountMinor, QString currency) : m_amountMinor(amountMinor), m_currency(std::move(currency)) {}

    qint64 amountMinor() const noexcept { return m_amountMinor; }
    const QString& currency() const noexcept { return m_currency; }

    // Reads decimal text ("1,280.00", "-3.05"). Throws ArgumentError for an unknown currency (before reading the
    // text) and FormatError "invalid money text: <text>" or "<text> exceeds <CUR> precision (<d>)", or
    // "money text out of range: <text>" when the minor units are beyond kMaxAmountMinor either way.
    static Money parse(const QString& text, const QString& currency);

    // Plain decimal text, no grouping, no sign for zero ("28.50", "-0.05", "1234" in JPY). Throws ArgumentError
    // for an unknown currency.
    QString toDecimalString() const;
    // "28.50 CNY"
    QString toString() const;

    // Difference within one currency; ArgumentError "currency mismatch: CNY vs USD" otherwise, and
    // ArgumentError "money difference out of range: ..." when the result does not fit a qint64.
    Money operator-(const Money& other) const;
    // Negative, zero or positive; same currency required.
    int compareTo(const Money& other) const;

    bool operator==(const Money& other) const = default;

private:
    qint64 m_amountMinor = 0;
    QString m_currency;
};

size_t qHash(const Money& m, size_t seed = 0) noexcept;

} // namespace tavrin
