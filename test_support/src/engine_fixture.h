#pragma once

// A ledger in a fresh database file with a fixed clock (Wednesday 2025-03-12 14:37 at +08:00), the default
// categories, three CNY accounts (微信 wechat, 支付宝 alipay, 现金 cash), a USD account (usd) and an archived one
// (old), and a helper that writes confirmed or voided transactions with their postings straight into the tables.

#include "common/json.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/json_fields.h"
#include "ledger_core/models/occurred_at.h"
#include "query_dsl/query_result.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace tavrin::test {

inline QDateTime fixedNow() {
    return QDateTime(QDate(2025, 3, 12), QTime(14, 37), QTimeZone(8 * 3600));
}

class EngineFixture {
public:
    struct Tx {
        QString id;
        TransactionType type = TransactionType::expense;
        QString at = QStringLiteral("2025-03-05T12:00:00+08:00"); // ISO 8601 with its offset
        qint64 amount = 0;
        QString account = QStringLiteral("wechat");
        std::optional<QString> toAccount = std::nullopt; // transfers
        std::optional<QString> category = std::nullopt;
        std::optional<QString> merchant = std::nullopt;
        std::optional<QString> description = std::nullopt;
        QStringList tags = {};
        QString currency = QStringLiteral("CNY");
        bool voided = false;
    };

    explicit EngineFixture(QDateTime now = fixedNow()) : m_now(std::move(now)) {
        if (!m_dir.isValid()) {
            qFatal("no temporary folder");
        }
        m_db = LedgerDatabase::open(m_dir.filePath(QStringLiteral("ledger.sqlite")));
        // A throw-away file: no need to wait for the disk after every write.
        m_db->execute(QStringLiteral("PRAGMA synchronous = OFF;"));
        m_ledger = std::make_unique<Ledger>(*m_db, [this] { return m_now; });
        m_ledger->seedDefaultCategories();
        m_ledger->createAccount(QStringLiteral("CNY"), QStringLiteral("微信"), AccountType::eWallet,
                                QStringLiteral("wechat"));
        m_ledger->createAccount(QStringLiteral("CNY"), QStringLiteral("支付宝"), AccountType::eWallet,
                                QStringLiteral("alipay"));
        m_ledger->createAccount(QStringLiteral("CNY"), QStringLiteral("现金"), AccountType::cash,
                                QStringLiteral("cash"), 10000);
        m_ledger->createAccount(QStringLiteral("USD"), QStringLiteral("美元卡"), AccountType::bank,
                                QStringLiteral("usd"));
        m_ledger->createAccount(QStringLiteral("CNY"), QStringLiteral("旧卡"), AccountType::bank,
                                QStringLiteral("old"));
        m_ledger->archiveAccount(QStringLiteral("old"));
    }

    Ledger& ledger() { return *m_ledger; }
    LedgerDatabase& db() { return *m_db; }

    // Writes the transaction and its postings: an expense takes the amount off its account, an income or refund
    // adds it, a transfer moves it to toAccount. Each is recorded one millisecond after the one before.
    void add(const Tx& tx) {
        const OccurredAt at = OccurredAt::parse(tx.at);
        const qint64 created = ++m_created;
        m_db->execute(QStringLiteral("INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,"
                                     "description,category_id,tags,source,status,created_at,updated_at) "
                                     "VALUES (?,?,?,?,?,?,?,?,?,'manual',?,?,?)"),
                      {tx.id, dbName(tx.type), at.millis(), qint64(at.offsetMinutes()), tx.currency, dbOpt(tx.merchant),
                       dbOpt(tx.description), dbOpt(tx.category), dumpJson(textListJson(tx.tags)),
                       dbName(tx.voided ? TransactionStatus::void_ : TransactionStatus::confirmed), created, created});
        const auto posting = [&](const QString& suffix, const QString& account, qint64 amount) {
            m_db->execute(
                QStringLiteral("INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)"),
                {QString(tx.id + suffix), tx.id, account, amount});
        };
        switch (tx.type) {
        case TransactionType::expense:
            posting(QStringLiteral("-p"), tx.account, -tx.amount);
            break;
        case TransactionType::transfer:
            posting(QStringLiteral("-from"), tx.account, -tx.amount);
            posting(QStringLiteral("-to"), tx.toAccount.value_or(QStringLiteral("cash")), tx.amount);
            break;
        default:
            posting(QStringLiteral("-p"), tx.account, tx.amount);
            break;
        }
    }

    // An expense of the amount at that time in that category, the id made of a prefix and a running number.
    void expense(const QString& at, qint64 amount, const std::optional<QString>& category = std::nullopt,
                 const QString& currency = QStringLiteral("CNY")) {
        Tx tx;
        tx.id = QStringLiteral("e") + QString::number(++m_serial);
        tx.at = at;
        tx.amount = amount;
        tx.category = category;
        tx.currency = currency;
        tx.account = currency == QStringLiteral("USD") ? QStringLiteral("usd") : QStringLiteral("wechat");
        add(tx);
    }

    QString lastId() const { return QStringLiteral("e") + QString::number(m_serial); }

private:
    QDateTime m_now;
    QTemporaryDir m_dir;
    std::unique_ptr<LedgerDatabase> m_db;
    std::unique_ptr<Ledger> m_ledger;
    qint64 m_created = 1741700000000; // created_at of the first row, then one millisecond apart
    int m_serial = 0;
};

// "key|label|currency|value|count[|transaction id]" per row, rows joined by ";".
inline QString queryRowsText(const QList<QueryRow>& rows) {
    QStringList out;
    for (const QueryRow& r : rows) {
        QString s = r.key + u'|' + r.label + u'|' + r.currency + u'|' + QString::number(r.valueMinor) + u'|' +
                    QString::number(r.count);
        if (r.transactionId) {
            s += u'|' + *r.transactionId;
        }
        out.append(s);
    }
    return out.join(u';');
}

} // namespace tavrin::test
