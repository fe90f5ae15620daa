#pragma once

// A ledger with the default categories and the three CNY accounts wechat, alipay and cash, over a fresh file with a
// fixed clock, and helpers to propose, commit and read back what the draft operations wrote.

#include "ledger_fixture.h"

#include "common/errors.h"
#include "common/json.h"
#include "ledger_core/ledger.h"
#include "ledger_core/memory_store.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tavrin::test {

// The occurred_at of the fixture's events: the clock's start seen at +08:00.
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

// An expense payload that validates on the fixture's ledger.
inline Json expensePayload(qint64 amount = 2800, const QString& category = QStringLiteral("food"),
                           const QString& account = QStringLiteral("wechat"),
                           const QString& merchant = QStringLiteral("星巴克")) {
    return Json{{"type", "expense"},
                {"amount_minor", amount},
                {"currency", "CNY"},
                {"account_id", toStd(account)},
                {"category_id", toStd(category)},
                {"merchant", toStd(merchant)},
                {"occurred_at", toStd(kEventTime)}};
}

inline DraftInput createInput(const Json& payload, const std::optional<QString>& fingerprint = std::nullopt,
                              bool dropIfDuplicate = false) {
    DraftInput input;
    input.kind = DraftKind::create;
    input.payload = payload;
    input.eventFingerprint = fingerprint;
    input.dropIfDuplicate = dropIfDuplicate;
    return input;
}

inline DraftInput targetInput(DraftKind kind, const std::optional<QString>& target, const Json& payload) {
    DraftInput input;
    input.kind = kind;
    input.targetTransactionId = target;
    input.payload = payload;
    return input;
}

class DraftsFixture : public LedgerFixture {
public:
    DraftsFixture() {
        ledger().seedDefaultCategories();
        ledger().createAccount(QStringLiteral("CNY"), QStringLiteral("微信"), AccountType::eWallet,
                               QStringLiteral("wechat"));
        ledger().createAccount(QStringLiteral("CNY"), QStringLiteral("支付宝"), AccountType::eWallet,
                               QStringLiteral("alipay"));
        ledger().createAccount(QStringLiteral("CNY"), QStringLiteral("现金"), AccountType::cash,
                               QStringLiteral("cash"));
    }

    // One draft proposed alone.
    Draft proposeOne(const DraftInput& input, Source source = Source::manual, Actor actor = Actor::interpreter) {
        const QList<Draft> drafts = ledger().propose({input}, source, actor);
        if (drafts.size() != 1) {
            qFatal("the draft was not stored");
        }
        return drafts.first();
    }

    // A transaction recorded the way the screens do it: a user draft committed at once.
    Transaction record(const DraftInput& input) {
        return ledger().commit(proposeOne(input, Source::manual, Actor::user).id);
    }
    Transaction recordExpense(qint64 amount = 2800, const QString& merchant = QStringLiteral("星巴克")) {
        return record(createInput(expensePayload(amount, QStringLiteral("food"), QStringLiteral("wechat"), merchant)));
    }

    qint64 balanceOf(const QString& account) { return ledger().balance(account).amountMinor(); }

    // The actions of audit_log rows after seq, in order.
    QStringList actionsAfter(qint64 seq = 0) {
        QStringList actions;
        for (const DbRow& row :
             db().select(QStringLiteral("SELECT action FROM audit_log WHERE seq > ? ORDER BY seq"), {seq})) {
            actions.append(rowText(row, QStringLiteral("action")));
        }
        return actions;
    }
    qint64 lastAuditSeq() {
        return rowInt(db().select(QStringLiteral("SELECT COALESCE(MAX(seq),0) AS s FROM audit_log")).first(),
                      QStringLiteral("s"));
    }
    // "<entity>:<entity_id>" of the change rows after seq, in order.
    QStringList changesAfter(qint64 seq = 0) {
        QStringList entries;
        for (const DbRow& row :
             db().select(QStringLiteral("SELECT entity, entity_id FROM changes WHERE seq > ? ORDER BY seq"), {seq})) {
            entries.append(rowText(row, QStringLiteral("entity")) + u':' + rowText(row, QStringLiteral("entity_id")));
        }
        return entries;
    }
    qint64 lastChangeSeq() {
        return rowInt(db().select(QStringLiteral("SELECT COALESCE(MAX(seq),0) AS s FROM changes")).first(),
                      QStringLiteral("s"));
    }
    // The newest change row's payload.
    Json lastChangePayload() {
        return jsonColumn(db().select(QStringLiteral("SELECT payload FROM changes ORDER BY seq DESC LIMIT 1")).first(),
                          QStringLiteral("payload"));
    }
    DbRow lastAuditRow() {
        return db().select(QStringLiteral("SELECT * FROM audit_log ORDER BY seq DESC LIMIT 1")).first();
    }
    DbRow draftRow(const QString& id) {
        return db().select(QStringLiteral("SELECT * FROM drafts WHERE id = ?"), {id}).first();
    }

    // Every row of every table the draft operations touch, as text, to see that a refused or failed call left
    // nothing behind.
    QString dump() {
        QStringList lines;
        for (const char* table :
             {"drafts", "transactions", "postings", "audit_log", "changes", "memory_map", "accounts", "categories"}) {
            const QString name = QString::fromLatin1(table);
            for (const DbRow& row :
                 db().select(QStringLiteral("SELECT * FROM ") + name + QStringLiteral(" ORDER BY rowid"))) {
                QStringList cells;
                for (auto it = row.cbegin(); it != row.cend(); ++it) {
                    cells.append(it.key() + u'=' +
                                 (it.value().isNull() ? QStringLiteral("NULL") : it.value().toString()));
                }
                cells.sort();
                lines.append(name + QStringLiteral(": ") + cells.join(QStringLiteral(", ")));
            }
        }
        return lines.join(u'\n');
    }
};

} // namespace tavrin::test
