#pragma once

// A real ledger file in a temporary folder, preferences in a temporary INI file, secrets in memory, and the
// application state over them, with the ledger's clock fixed at 2024-05-15 12:00 in Shanghai.

#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "tavrin/app_state.h"
#include "tavrin/platform/platform_seams.h"
#include "tavrin/secret_store.h"
#include "tavrin/settings_store.h"
#include "test_support/await_task.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace tavrin::test {

inline QDateTime fixedNow() {
    return QDateTime::fromString(QStringLiteral("2024-05-15T12:00:00+08:00"), Qt::ISODate);
}

struct AppFixture {
    QTemporaryDir dir;
    std::unique_ptr<LedgerDatabase> db;
    std::unique_ptr<Ledger> ledger;
    MemorySecretStore secrets;
    std::unique_ptr<PlatformSettingsStore> store;
    AndroidNotificationSource notifications;
    std::unique_ptr<AppState> state;

    explicit AppFixture(HomeWidgetBridge* bridge = nullptr, bool bootstrap = true) {
        QVERIFY(dir.isValid());
        db = LedgerDatabase::open(dir.filePath(QStringLiteral("tavrin.db")));
        ledger = std::make_unique<Ledger>(*db, [] { return fixedNow(); });
        store = std::make_unique<PlatformSettingsStore>(preferencesPath(), secrets);
        state = std::make_unique<AppState>(*ledger, *store, notifications, bridge);
        if (bootstrap) {
            state->bootstrap();
        }
    }

    QString preferencesPath() const { return dir.filePath(QStringLiteral("prefs/tavrin.ini")); }

    // Saves and applies the settings; fails the test when saving fails.
    void save(const Settings& settings) { awaitTask(state->saveSettings(settings)); }

    SayResult say(const QString& text) { return awaitTask(state->say(text)); }

    // A confirmed expense, recorded through a draft as every write is.
    Transaction record(qint64 amountMinor, const QString& categoryId = QStringLiteral("food"),
                       const QString& occurredAt = QStringLiteral("2024-05-14T12:00:00+08:00"),
                       const std::optional<QString>& description = std::nullopt,
                       const QString& accountId = QStringLiteral("wechat")) {
        DraftInput input;
        input.payload = Json{{"type", "expense"},
                             {"amount_minor", amountMinor},
                             {"currency", "CNY"},
                             {"account_id", toStd(accountId)},
                             {"category_id", toStd(categoryId)},
                             {"occurred_at", toStd(occurredAt)}};
        if (description) {
            input.payload["description"] = toStd(*description);
        }
        const QList<Draft> drafts = ledger->propose({input}, Source::manual, Actor::user);
        return ledger->commit(drafts.first().id);
    }

    // The value of a query of the form "SELECT COUNT(*) AS n ...".
    qint64 count(const QString& sql, const DbParams& params = {}) {
        return rowInt(db->select(sql, params).first(), QStringLiteral("n"));
    }
};

} // namespace tavrin::test
