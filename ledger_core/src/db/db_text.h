#pragma once

#include "common/json.h"
#include "ledger_core/db/db_row.h"

#include <QByteArray>
#include <QMetaType>

namespace tavrin {

// A text parameter that is already UTF-8, bound as TEXT as it stands (a plain QByteArray parameter is a blob).
// The bytes must be valid UTF-8, as a dumped JSON document is.
struct DbUtf8Text {
    QByteArray utf8;
};

inline DbValue dbUtf8Text(const QByteArray& utf8) {
    return DbValue::fromValue(DbUtf8Text{utf8});
}

// A JSON column's parameter: the document's compact text (a Json converts on the way), bound as UTF-8.
inline DbValue dbJsonText(const JsonText& text) {
    return dbUtf8Text(text.utf8());
}

} // namespace tavrin

// Relocatable, so a QVariant keeps it in place rather than on the heap.
Q_DECLARE_TYPEINFO(tavrin::DbUtf8Text, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(tavrin::DbUtf8Text)
