#pragma once

// A ledger over a fresh database file with a clock the test sets, and small helpers to read what was written.

#include "common/json.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <utility>

namespace tavrin::test {

// 2024-05-01T04:00:00Z, the clock's start.
inline constexpr qint64 kStartMs = 1714536000000;

class LedgerFixture {
public:
    LedgerFixture() {
        if (!m_dir.isValid()) {
            qFatal("no temporary folder");
        }
        m_db = LedgerDatabase::open(path());
        m_ledger = std::make_unique<Ledger>(*m_db, [this] { return QDateTime::fromMSecsSinceEpoch(m_nowMs); });
    }

    LedgerDatabase& db() { return *m_db; }
    Ledger& ledger() { return *m_ledger; }
    QString path() const { return m_dir.filePath(QStringLiteral("ledger.sqlite")); }
    // The database's size as this connection sees it (WAL included), in pages, and the size of a page in bytes.
    qint64 pageCount() { return pragmaValue(QStringLiteral("page_count")); }
    qint64 pageSize() { return pragmaValue(QStringLiteral("page_size")); }

    qint64 nowMs() const { return m_nowMs; }
    void setNowMs(qint64 ms) { m_nowMs = ms; }
    void advanceMs(qint64 ms) { m_nowMs += ms; }

    qint64 count(const QString& table) {
        return rowInt(m_db->select(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).first(), QStringLiteral("n"));
    }

    // The rows of audit_log and changes in insertion order.
    QList<DbRow> auditRows() { return m_db->select(QStringLiteral("SELECT * FROM audit_log ORDER BY seq")); }
    QList<DbRow> changeRows() { return m_db->select(QStringLiteral("SELECT * FROM changes ORDER BY seq")); }

    // A transaction row written directly, with its postings (account id, amount) in the given order. Reads are
    // tested apart from the draft path that normally writes these.
    struct RawTransaction {
        QString id;
        QString type = QStringLiteral("expense");
        qint64 occurredMs = kStartMs;
        qint64 createdAt = kStartMs;
        QString status = QStringLiteral("confirmed");
        std::optional<QString> categoryId = std::nullopt;
        QList<std::pair<QString, qint64>> postings = {};
        QString currency = QStringLiteral("CNY");
    };
    void insertTransaction(const RawTransaction& t) {
        m_db->execute(
            QStringLiteral("INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,"
                           "category_id,source,status,created_at,updated_at) VALUES (?,?,?,480,?,?,"
                           "'manual',?,?,?)"),
            {t.id, t.type, t.occurredMs, t.currency, dbOpt(t.categoryId), t.status, t.createdAt, t.createdAt});
        int leg = 0;
        for (const auto& [accountId, amount] : t.postings) {
            m_db->execute(QStringLiteral("INSERT INTO postings(id,transaction_id,account_id,amount_minor) "
                                         "VALUES (?,?,?,?)"),
                          {QString(t.id + QStringLiteral("-p") + QString::number(leg++)), t.id, accountId, amount});
        }
    }

    static Json jsonColumn(const DbRow& row, const QString& column) {
        const auto text = rowOptText(row, column);
        return text ? parseJson(*text) : Json(nullptr);
    }

private:
    qint64 pragmaValue(const QString& name) {
        const QList<DbRow> rows = m_db->select(QStringLiteral("PRAGMA ") + name);
        return rowInt(rows.first(), name);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<LedgerDatabase> m_db;
    std::unique_ptr<Ledger> m_ledger;
    qint64 m_nowMs = kStartMs;
};

} // namespace tavrin::test
