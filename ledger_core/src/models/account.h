#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/enums.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// One row of `accounts` (creation and update times are not carried).
struct Account {
    QString id;
    QString name;
    AccountType type = AccountType::cash;
    QString currency;
    qint64 initialBalanceMinor = 0;
    std::optional<QString> institution;
    std::optional<QString> icon;
    bool isArchived = false;
    qint64 sortOrder = 0;

    // Columns id, name, type, currency, initial_balance_minor, institution, icon, is_archived, sort_order.
    static Account fromRow(const DbRow& row);
    // The same keys in that order; is_archived as a JSON boolean.
    Json toJson() const;
    // Reads what toJson writes; TypeError for a wrong kind, ArgumentError for an unknown type name.
    static Account fromJson(const Json& json);

    bool operator==(const Account&) const = default;
};

} // namespace tavrin
