#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"
#include "ledger_core/models/enums.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// One row of `categories`.
struct Category {
    QString id;
    std::optional<QString> parentId;
    CategoryKind kind = CategoryKind::expense;
    QString name;
    std::optional<QString> icon;
    bool isDefault = false;
    qint64 sortOrder = 0;

    // Columns id, parent_id, kind, name, icon, is_default, sort_order.
    static Category fromRow(const DbRow& row);
    // The same keys in that order; is_default as a JSON boolean.
    Json toJson() const;
    // Reads what toJson writes; TypeError for a wrong kind, ArgumentError for an unknown kind name.
    static Category fromJson(const Json& json);

    bool operator==(const Category&) const = default;
};

} // namespace tavrin
