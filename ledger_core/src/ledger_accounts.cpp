/*
 * Account and category writes of the Ledger. Each method first checks its input and reads the
 * current row outside any transaction scope. It then writes inside one m_db.transaction scope,
 * reads the stored row back, and logs it there: an audit row with the after JSON (and the before
 * JSON for edits) and a change entry. Edits write the columns they do not take (currency,
 * institution, icon, sort order) back from the old row. deleteCategory refuses while any use of
 * the category is counted, and seedDefaultCategories inserts only the built-in ids not yet
 * present.
 */
#include "common/text.h"
#include "ledger_core/default_categories.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/ulid.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// New accounts always start unarchived (the literal 0). createAccount binds null institution and
// icon and a sort order of 0.
const QString kInsertAccount =
    u"INSERT INTO accounts(id,name,type,currency,initial_balance_minor,institution,icon,is_archived,sort_order,"
    "created_at,updated_at) VALUES (?,?,?,?,?,?,?,0,?,?,?)"_s;
// Rewrites every editable column; updateAccount binds the old row's currency, institution, icon
// and sort order, so only name, type and initial balance change.
const QString kUpdateAccount = u"UPDATE accounts SET name=?, type=?, currency=?, initial_balance_minor=?, "
                               "institution=?, icon=?, sort_order=?, updated_at=? WHERE id=?"_s;
const QString kArchiveAccount = u"UPDATE accounts SET is_archived = 1, updated_at = ? WHERE id = ?"_s;
const QString kUnarchiveAccount = u"UPDATE accounts SET is_archived = 0, updated_at = ? WHERE id = ?"_s;
const QString kInsertCategory =
    u"INSERT INTO categories(id,parent_id,kind,name,icon,is_default,sort_order) VALUES (?,?,?,?,?,0,?)"_s;
// Differs from kInsertCategory only in is_default = 1, the flag deleteCategory checks to refuse
// deletion.
const QString kInsertDefaultCategory =
    u"INSERT INTO categories(id,parent_id,kind,name,icon,is_default,sort_order) VALUES (?,?,?,?,?,1,?)"_s;
const QString kUpdateCategory = u"UPDATE categories SET name=?, parent_id=?, icon=?, sort_order=? WHERE id=?"_s;
const QString kDeleteCategory = u"DELETE FROM categories WHERE id = ?"_s;

// The uses of a category, each counted with the category id as the one parameter, in the order they are reported.
// A recurring rule uses a category when its template's category_id is exactly that id; a template that is not JSON
// uses none.
const QList<std::pair<QString, QString>>& categoryUses() {
    // Built on the first call and kept. The CASE keeps json_extract away from a template that is
    // not valid JSON, which SQLite would otherwise reject with an error instead of counting as no
    // use.
    static const QList<std::pair<QString, QString>> uses{
        {LedgerText::useTransactions, u"SELECT COUNT(*) AS n FROM transactions WHERE category_id = ?"_s},
        {LedgerText::useSubcategories, u"SELECT COUNT(*) AS n FROM categories WHERE parent_id = ?"_s},
        {LedgerText::useBudgets, u"SELECT COUNT(*) AS n FROM budgets WHERE category_id = ?"_s},
        {LedgerText::useMemory, u"SELECT COUNT(*) AS n FROM memory_map WHERE category_id = ?"_s},
        {LedgerText::useRecurring, u"SELECT COUNT(*) AS n FROM recurring WHERE CASE WHEN json_valid(template) "
                                   "THEN json_extract(template, '$.category_id') = ? ELSE 0 END"_s},
    };
    return uses;
}

// Returns the trimmed name, e.g. "  Rent " gives "Rent"; an empty or whitespace-only name throws a
// ValidationException on the name field.
QString requiredName(const QString& name) {
    QString clean = trimmed(name);
    if (clean.isEmpty()) {
        throw ValidationException(LedgerText::fieldName, LedgerText::required);
    }
    return clean;
}

// The bounds are inclusive: kMaxAmountMinor and its negative pass, one minor unit beyond either
// throws.
void requireReadableBalance(qint64 initialBalanceMinor) {
    if (initialBalanceMinor > kMaxAmountMinor || initialBalanceMinor < -kMaxAmountMinor) {
        throw ValidationException(LedgerText::fieldInitialBalance, LedgerText::beyondLargestAmount);
    }
}

} // namespace

// All checks run before the scope opens, so a rejected input writes nothing. A given id is used as
// it is, otherwise a new ULID. The time is read once, so created_at equals updated_at.
Account Ledger::createAccount(const QString& currency, const QString& name, AccountType type,
                              const std::optional<QString>& id, qint64 initialBalanceMinor) {
    if (!Currency::isKnown(currency)) {
        throw ValidationException(LedgerText::fieldCurrency, LedgerText::unknownCurrencyPrefix + currency);
    }
    const QString cleanName = requiredName(name);
    requireReadableBalance(initialBalanceMinor);
    const QString accountId = id ? *id : Ulid::next();
    const qint64 now = nowMs();
    return m_db.transaction([&] {
        m_db.execute(kInsertAccount, {accountId, cleanName, dbName(type), currency, initialBalanceMinor, DbValue(),
                                      DbValue(), qint64(0), now, now});
        // Read back rather than built from the inputs, so the audit and change rows carry the row
        // as stored, including the columns the insert filled itself.
        Account created = getAccount(accountId);
        audit(Actor::user, AuditAction::accountCreate, AuditTarget::account, accountId,
              {.after = created.toJson(), .confirmed = true});
        changes().record(ChangeEntity::account, accountId, created.toJson());
        return created;
    });
}

Account Ledger::updateAccount(const QString& id, qint64 initialBalanceMinor, const QString& name, AccountType type) {
    // Read first: a missing id throws NotFoundException before the name or balance is checked. The
    // old row also supplies the kept columns and the audit's before JSON.
    const Account old = getAccount(id);
    const QString cleanName = requiredName(name);
    requireReadableBalance(initialBalanceMinor);
    return m_db.transaction([&] {
        m_db.execute(kUpdateAccount, {cleanName, dbName(type), old.currency, initialBalanceMinor,
                                      dbOpt(old.institution), dbOpt(old.icon), old.sortOrder, nowMs(), id});
        Account updated = getAccount(id);
        audit(Actor::user, AuditAction::accountUpdate, AuditTarget::account, id,
              {.after = updated.toJson(), .before = old.toJson(), .confirmed = true});
        changes().record(ChangeEntity::account, id, updated.toJson());
        return updated;
    });
}

void Ledger::archiveAccount(const QString& id) {
    const Account old = getAccount(id);
    // Archiving an archived account throws instead of only bumping updated_at and logging a change
    // that changed nothing.
    if (old.isArchived) {
        throw InvalidStateException(LedgerText::accountAlreadyArchived);
    }
    m_db.transaction([&] {
        m_db.execute(kArchiveAccount, {nowMs(), id});
        const Account archived = getAccount(id);
        audit(Actor::user, AuditAction::accountArchive, AuditTarget::account, id,
              {.after = archived.toJson(), .before = old.toJson(), .confirmed = true});
        changes().record(ChangeEntity::account, id, archived.toJson());
    });
}

void Ledger::unarchiveAccount(const QString& id) {
    const Account old = getAccount(id);
    // The mirror of archiveAccount's check: only an archived account can be restored.
    if (!old.isArchived) {
        throw InvalidStateException(LedgerText::accountNotArchived);
    }
    m_db.transaction([&] {
        m_db.execute(kUnarchiveAccount, {nowMs(), id});
        const Account restored = getAccount(id);
        audit(Actor::user, AuditAction::accountUnarchive, AuditTarget::account, id,
              {.after = restored.toJson(), .before = old.toJson(), .confirmed = true});
        changes().record(ChangeEntity::account, id, restored.toJson());
    });
}

Category Ledger::createCategory(CategoryKind kind, const QString& name, const std::optional<QString>& parentId) {
    const QString cleanName = requiredName(name);
    // The parent must exist and be of the same kind; with no parentId the category is created at
    // the top level.
    if (parentId) {
        const auto parent = category(*parentId);
        if (!parent) {
            throw NotFoundException(LedgerText::category, *parentId);
        }
        if (parent->kind != kind) {
            throw ValidationException(LedgerText::fieldParentId, LedgerText::parentKindMismatch);
        }
    }
    const QString id = Ulid::next();
    return m_db.transaction([&] {
        m_db.execute(kInsertCategory, {id, dbOpt(parentId), dbName(kind), cleanName, DbValue(), qint64(0)});
        const auto created = category(id);
        audit(Actor::user, AuditAction::categoryCreate, AuditTarget::category, id,
              {.after = created->toJson(), .confirmed = true});
        changes().record(ChangeEntity::category, id, created->toJson());
        return *created;
    });
}

Category Ledger::updateCategory(const QString& id, bool clearParent, const QString& name,
                                const std::optional<QString>& parentId) {
    const auto old = category(id);
    if (!old) {
        throw NotFoundException(LedgerText::category, id);
    }
    const QString cleanName = requiredName(name);
    // clearParent wins over parentId. Otherwise a given parentId replaces the parent, and none
    // keeps it: clearParent false, parentId absent and old parent "P" leaves the parent "P".
    const std::optional<QString> newParent = clearParent ? std::nullopt : parentId ? parentId : old->parentId;
    if (newParent) {
        if (*newParent == id) {
            throw ValidationException(LedgerText::fieldParentId, LedgerText::cannotBeItself);
        }
        const auto parent = category(*newParent);
        if (!parent) {
            throw NotFoundException(LedgerText::category, *newParent);
        }
        if (parent->kind != old->kind) {
            throw ValidationException(LedgerText::fieldParentId, LedgerText::parentKindMismatch);
        }
        // Walk up from the new parent's parent. The ledger never writes a loop, but a chain that loops anyway
        // (a restored or synchronised file) ends the walk at the first ancestor seen twice.
        QSet<QString> seen{*newParent};
        std::optional<QString> ancestor = parent->parentId;
        while (ancestor && !seen.contains(*ancestor)) {
            // Example: moving A under C, where C's parent is B and B's parent is A. The walk
            // starts at B, which is not A, reads B and moves to A, which equals id and throws.
            if (*ancestor == id) {
                throw ValidationException(LedgerText::fieldParentId, LedgerText::cannotMoveUnderDescendant);
            }
            seen.insert(*ancestor);
            const auto row = category(*ancestor);
            // An ancestor id with no row ends the chain there, and the move is allowed.
            if (!row) {
                break;
            }
            ancestor = row->parentId;
        }
    }
    return m_db.transaction([&] {
        // Icon and sort order are written back unchanged from the old row.
        m_db.execute(kUpdateCategory, {cleanName, dbOpt(newParent), dbOpt(old->icon), old->sortOrder, id});
        const auto updated = category(id);
        audit(Actor::user, AuditAction::categoryUpdate, AuditTarget::category, id,
              {.after = updated->toJson(), .before = old->toJson(), .confirmed = true});
        changes().record(ChangeEntity::category, id, updated->toJson());
        return *updated;
    });
}

void Ledger::deleteCategory(const QString& id) {
    const auto old = category(id);
    if (!old) {
        throw NotFoundException(LedgerText::category, id);
    }
    if (old->isDefault) {
        throw InvalidStateException(LedgerText::defaultCategoryUndeletable);
    }
    QStringList inUse;
    // Every use is counted rather than stopping at the first, so the message names all of them,
    // joined by useSeparator, in categoryUses order.
    for (const auto& [use, sql] : categoryUses()) {
        if (rowInt(m_db.select(sql, {id}).first(), u"n"_s) > 0) {
            inUse.append(use);
        }
    }
    if (!inUse.isEmpty()) {
        throw InvalidStateException(LedgerText::categoryInUseBy + inUse.join(LedgerText::useSeparator));
    }
    // The change is recorded with no payload and the deleted flag. Only the before JSON goes to
    // the audit row, as no row is left to read back.
    m_db.transaction([&] {
        m_db.execute(kDeleteCategory, {id});
        audit(Actor::user, AuditAction::categoryDelete, AuditTarget::category, id,
              {.before = old->toJson(), .confirmed = true});
        changes().record(ChangeEntity::category, id, std::nullopt, {.deleted = true});
    });
}

void Ledger::seedDefaultCategories() {
    // One scope for the whole seed. A second run finds every id and inserts nothing.
    m_db.transaction([&] {
        for (const DefaultCategory& d : defaultCategories()) {
            if (category(d.id)) {
                continue; // kept as it is, even when renamed or moved since
            }
            // Defaults are always inserted at the top level with no icon; the sort order comes
            // from the built-in list.
            m_db.execute(kInsertDefaultCategory, {d.id, DbValue(), dbName(d.kind), d.name, DbValue(), d.sortOrder});
        }
    });
}

} // namespace tavrin
