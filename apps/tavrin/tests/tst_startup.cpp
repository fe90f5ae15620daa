/*
 * Checks that the ledger database path lies in the application's writable data folder, that the
 * folder is created when missing, and that opening the database gives the known schema version.
 */
#include "tavrin/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Names are applied first because AppDataLocation is derived from them.
        applyApplicationNames();
        // Application data of this test program only (the test environment points XDG_DATA_HOME into the build).
        QStandardPaths::setTestModeEnabled(true);
    }

    void ledgerLivesInTheApplicationSupportFolder() {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(QFileInfo(folder).fileName(), kApplicationName);
        // The folder is removed first so the test proves ledgerDatabasePath creates it.
        QDir(folder).removeRecursively();

        const QString path = ledgerDatabasePath();

        QCOMPARE(path, QDir(folder).filePath(u"tavrin.db"_s));
        QVERIFY(QFileInfo(folder).isDir()); // created when missing
        const auto db = openLedgerDatabase();
        QCOMPARE(db->schemaVersion(), LedgerDatabase::knownSchemaVersion());
        QVERIFY(QFileInfo::exists(path));
        QDir(folder).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
