/*
 * Locates the ledger file in the platform's application-support folder, remembers the path for the
 * screens that show it, and opens the database there.
 */
#include "tavrin/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace tavrin {

void applyApplicationNames() {
    // With an empty organization, the application-support folder is named by kApplicationName
    // alone.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(kApplicationName);
}

QString ledgerDatabasePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) {
        throw StateError(u"no application-support folder on this system"_s);
    }
    if (!QDir().mkpath(folder)) {
        throw StateError(u"cannot create the folder "_s + folder);
    }
    return QDir(folder).filePath(kDatabaseFileName);
}

namespace {

QString& databasePathValue() {
    // Empty until rememberDatabasePath is called; each call replaces the stored path.
    static QString path;
    return path;
}

} // namespace

const QString& rememberedDatabasePath() {
    return databasePathValue();
}

void rememberDatabasePath(QString path) {
    databasePathValue() = std::move(path);
}

std::unique_ptr<LedgerDatabase> openLedgerDatabase() {
    return LedgerDatabase::open(ledgerDatabasePath());
}

} // namespace tavrin
