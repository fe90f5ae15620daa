#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// How an amount was recognised.
inline const QString kAmountKindExplicit = QStringLiteral("explicit"); // currency sign or word, or 毛/角/分
inline const QString kAmountKindVerb = QStringLiteral("verb");         // after a money verb (花了, 付, 收到 ...)
inline const QString kAmountKindBare = QStringLiteral("bare");         // a plain number

// One money amount found in a text. Positions count UTF-16 code units (QString indices).
struct AmountHit {
    qint64 amountMinor = 0; // minor units of currency, always above zero
    QString currency;       // "CNY", "USD", "JPY", "HKD", "EUR" or "GBP"
    qsizetype start = 0;    // where the match begins (at a leading currency sign when there is one)
    qsizetype end = 0;      // just after the matched text (after the digit of 「三块五」)
    QString kind;           // kAmountKindExplicit, kAmountKindVerb or kAmountKindBare

    // "AmountHit(2800 CNY @4-6 verb)"
    QString toString() const;

    bool operator==(const AmountHit& other) const = default;
};

// The money amounts of one sentence, in order of position; empty when there is none. Never throws.
QList<AmountHit> extractAmounts(const QString& text);

// The value of a Chinese integer numeral made only of the digits 零〇一二两三四五六七八九 and the units 十百千万;
// nullopt for an empty text, any other character, or a value that does not fit.
std::optional<qint64> parseChineseInt(QStringView text);

} // namespace tavrin
