#pragma once

#include <QString>

namespace tavrin {

// Field names, messages and entity words of the ledger's failures, shared by the ledger, its stores and tests.
namespace LedgerText {
// Entity words of NotFoundException ("<entity> not found: <id>").
inline const QString account = QStringLiteral("account");
inline const QString category = QStringLiteral("category");
inline const QString transaction = QStringLiteral("transaction");
inline const QString draft = QStringLiteral("draft");
inline const QString draftGroup = QStringLiteral("draft group");

// Field names of ValidationException.
inline const QString fieldCurrency = QStringLiteral("currency");
inline const QString fieldName = QStringLiteral("name");
inline const QString fieldInitialBalance = QStringLiteral("initial_balance_minor");
inline const QString beyondLargestAmount = QStringLiteral("beyond the largest amount the ledger reads");
inline const QString fieldParentId = QStringLiteral("parent_id");

// Messages.
inline const QString required = QStringLiteral("required");
inline const QString unknownCurrencyPrefix = QStringLiteral("unknown currency "); // followed by the code
inline const QString parentKindMismatch = QStringLiteral("parent kind mismatch");
inline const QString cannotBeItself = QStringLiteral("cannot be itself");
inline const QString cannotMoveUnderDescendant = QStringLiteral("cannot move under own descendant");
inline const QString accountAlreadyArchived = QStringLiteral("account already archived");
inline const QString accountNotArchived = QStringLiteral("account is not archived");
inline const QString defaultCategoryUndeletable = QStringLiteral("default categories cannot be deleted");
inline const QString categoryInUseBy = QStringLiteral("category in use by "); // followed by the uses joined with ", "
inline const QString useSeparator = QStringLiteral(", ");

// The uses that keep a category from being deleted, in the order they are reported.
inline const QString useTransactions = QStringLiteral("transactions");
inline const QString useSubcategories = QStringLiteral("subcategories");
inline const QString useBudgets = QStringLiteral("budgets");
inline const QString useMemory = QStringLiteral("memory");
inline const QString useRecurring = QStringLiteral("recurring");
} // namespace LedgerText

} // namespace tavrin
