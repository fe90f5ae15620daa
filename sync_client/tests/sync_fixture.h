#pragma once

// One installation of the app for the sync tests: a ledger over its own database file in a temporary folder, with
// the default categories and a clock the test moves, and the means to sync it against a SyncTestServer.

#include "common/errors.h"
#include "common/json.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_export.h"
#include "sync_client/sync_client.h"
#include "test_support/await_task.h"
#include "test_support/sync_test_server.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tavrin::test {

// 2024-05-01T04:00:00Z
inline constexpr qint64 kDeviceStartMs = 1714536000000;
inline const QString kEventTime = QStringLiteral("2024-05-01T12:00:00.000+08:00");

// The text form of what f throws, or "no failure".
inline QString failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    return QStringLiteral("no failure");
}

// An address on 127.0.0.1 where nothing listens.
inline QString closedPortUrl() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        qFatal("no free port");
    }
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

class Device {
public:
    explicit Device(qint64 startMs = kDeviceStartMs) : m_nowMs(startMs) {
        if (!m_dir.isValid()) {
            qFatal("no temporary folder");
        }
        m_db = LedgerDatabase::open(m_dir.filePath(QStringLiteral("tavrin.db")));
        m_ledger = std::make_unique<Ledger>(*m_db, [this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
        m_ledger->seedDefaultCategories();
    }

    Ledger& ledger() { return *m_ledger; }
    LedgerDatabase& db() { return *m_db; }
    void advanceMs(qint64 ms) { m_nowMs += ms; }
    qint64 nowMs() const { return m_nowMs; }

    std::unique_ptr<SyncClient> client(const SyncTestServer& server,
                                       std::chrono::milliseconds limit = SyncClient::DefaultTimeLimit) {
        return clientAt(server.baseUrl(), server.token(), limit);
    }
    std::unique_ptr<SyncClient> clientAt(const QString& baseUrl, const QString& token,
                                         std::chrono::milliseconds limit = SyncClient::DefaultTimeLimit) {
        return std::make_unique<SyncClient>(*m_ledger, SyncConfig{baseUrl, token}, nullptr, limit);
    }
    SyncReport sync(const SyncTestServer& server) { return awaitTask(client(server)->sync()); }

    QString deviceId() { return m_ledger->changes().deviceId(); }
    qint64 pending() { return m_ledger->changes().pendingCount(); }
    std::optional<QString> cursor() { return m_ledger->changes().getState(kLastPullSeqKey); }

    qint64 count(const QString& table) {
        return rowInt(m_db->select(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).first(), QStringLiteral("n"));
    }
    qint64 countAudits(const QString& action) {
        return rowInt(
            m_db->select(QStringLiteral("SELECT COUNT(*) AS n FROM audit_log WHERE action = ?"), {action}).first(),
            QStringLiteral("n"));
    }

    // A transaction recorded the way the screens do it: a user draft committed at once.
    Transaction record(DraftKind kind, const Json& payload, const std::optional<QString>& target = std::nullopt) {
        DraftInput input;
        input.kind = kind;
        input.payload = payload;
        input.targetTransactionId = target;
        const QList<Draft> drafts = m_ledger->propose({input}, Source::manual, Actor::user);
        if (drafts.size() != 1) {
            qFatal("the draft was not stored");
        }
        return m_ledger->commit(drafts.first().id);
    }
    Transaction expense(qint64 amount, const QString& account, const QString& category, const QString& merchant) {
        return record(DraftKind::create, Json{{"type", "expense"},
                                              {"amount_minor", amount},
                                              {"currency", "CNY"},
                                              {"account_id", toStd(account)},
                                              {"category_id", toStd(category)},
                                              {"merchant", toStd(merchant)},
                                              {"occurred_at", toStd(kEventTime)}});
    }

    // The ledger's content as its backup document holds it, without the times that only say when a row was written
    // on this device, each list in a fixed order.
    Json content() {
        Json doc = exportJson(*m_ledger);
        doc.erase("exported_at");
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (!it->is_array()) {
                continue;
            }
            std::vector<std::string> items;
            for (Json item : *it) {
                item.erase("created_at");
                item.erase("updated_at");
                items.push_back(item.dump());
            }
            std::sort(items.begin(), items.end());
            Json sorted = Json::array();
            for (const std::string& text : items) {
                sorted.push_back(Json::parse(text));
            }
            *it = std::move(sorted);
        }
        return doc;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<LedgerDatabase> m_db;
    std::unique_ptr<Ledger> m_ledger;
    qint64 m_nowMs;
};

} // namespace tavrin::test
