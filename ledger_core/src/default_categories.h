#pragma once

#include "ledger_core/models/enums.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tavrin {

// One of the built-in categories: no parent, no icon, marked default. Their ids are fixed texts that the
// interpreters and prompts refer to.
struct DefaultCategory {
    QString id;
    CategoryKind kind = CategoryKind::expense;
    QString name;
    qint64 sortOrder = 0;
};

// The nineteen built-in categories in seeding order.
const QList<DefaultCategory>& defaultCategories();

} // namespace tavrin
