#pragma once

#include "ledger_core/db/ledger_database.h"

#include <QString>

#include <memory>

namespace tavrin {

// The application's name: it names the application-support folder (QStandardPaths::AppDataLocation).
inline const QString kApplicationName = QStringLiteral("tavrin");
// The product's own name, shown as the window title.
inline const QString kApplicationTitle = QStringLiteral("木栖");
inline const QString kDatabaseFileName = QStringLiteral("tavrin.db");
// Shown, followed by the failure's text form, when the ledger cannot be opened at start.
inline const QString kOpenFailedPrefix = QStringLiteral("无法打开账本：");

// Sets the names under which the platform keeps the application's folders. Call before anything asks for one.
void applyApplicationNames();

// The application-support folder, created when missing, joined with tavrin.db. Throws StateError when the
// folder cannot be found or made.
QString ledgerDatabasePath();

// The ledger's path as the start remembered it, for the screens that show it; empty before the start.
const QString& rememberedDatabasePath();
void rememberDatabasePath(QString path);

// Opens the ledger at ledgerDatabasePath() (pragmas and migrations included).
std::unique_ptr<LedgerDatabase> openLedgerDatabase();

} // namespace tavrin
