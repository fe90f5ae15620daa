#pragma once

#include "ledger_core/models/money.h"
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// The directions an extraction can carry; they are the create payload's transaction types.
inline constexpr QStringView kDirectionExpense = u"expense";
inline constexpr QStringView kDirectionIncome = u"income";
inline constexpr QStringView kDirectionTransfer = u"transfer";

// The template id of an extraction for a notification that is marketing or a reminder, to be ignored.
inline constexpr QStringView kIgnoredTemplateId = u"ignore";
// The template id of an extraction that no template produced.
inline constexpr QStringView kNoTemplateId = u"none";

// What the template matcher read from one notification. A plain value.
struct Extraction {
    QString template_;                   // id of the template that matched, or "ignore", or "none"
    std::optional<QString> direction;    // "expense", "income", "transfer", or none when undecided
    qint64 amountMinor = 0;              // minor units of CNY; 0 when nothing was extracted
    QString currency = kDefaultCurrency; // extractions are always in it
    std::optional<QString> merchant;
    std::optional<QString> accountHint; // a word naming the account, such as 微信
    bool ignored = false;
    double confidence = 0.0;
    QString fingerprint;             // identifies the notification so that it is booked once
    bool fingerprintFromKey = false; // the fingerprint was made from the notification's key

    bool operator==(const Extraction& other) const = default;
};

} // namespace tavrin
