#pragma once

#include "interpreter/interpret_types.h"
#include "interpreter/rule/amount_extractor.h"
#include "interpreter/rule/category_chooser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tavrin {

// Transaction types the rules produce besides kTypeExpense and kTypeIncome.
inline const QString kTypeTransfer = QStringLiteral("transfer");
inline const QString kTypeRefund = QStringLiteral("refund");

// Notes a transaction candidate carries for its guesses.
inline const QString kNoteAccountDefault = QStringLiteral("account: default");
inline const QString kNoteCategoryFallback = QStringLiteral("category: fallback");
// "split: total 30000, share 10000" (minor units), for a share told in a later clause.
inline const QString kNoteSplitPrefix = QStringLiteral("split: total ");
inline const QString kNoteSplitShare = QStringLiteral(", share ");

// Keys of a transaction candidate's create payload, in the order the payload holds them.
namespace payload_key {
inline constexpr char type[] = "type";
inline constexpr char amountMinor[] = "amount_minor";
inline constexpr char currency[] = "currency";
inline constexpr char accountId[] = "account_id";
inline constexpr char toAccountId[] = "to_account_id";
inline constexpr char categoryId[] = "category_id";
inline constexpr char merchant[] = "merchant";
inline constexpr char description[] = "description";
inline constexpr char occurredAt[] = "occurred_at";
inline constexpr char refundOfId[] = "refund_of_id";
inline constexpr char metadata[] = "metadata";
// Inside "metadata": {"split": {"total": ..., "share": ...}} for a shared bill.
inline constexpr char split[] = "split";
inline constexpr char splitTotal[] = "total";
inline constexpr char splitShare[] = "share";
} // namespace payload_key

// The word lists of the rule interpreter; the question-and-edit road reads them too.
namespace rule_words {
const QStringList& voidWords();
const QStringList& updateMarkers(); // 19, in the order the earliest-marker search breaks ties
const QStringList& recencyWords();
const QStringList& refundWords();
const QStringList& transferWords();
const QStringList& incomeWords();
} // namespace rule_words

// Understands a sentence without a model: a void or an update of an earlier record, a question about the ledger,
// or new transactions. The object holds nothing; every call works on its arguments and constant tables only, and
// nothing here throws or touches the database.
//
// The road of questions and edits is the three protected hooks isQuery(), query() and modify(). interpretSync()
// already decides when each is taken (void words, then update markers, then the question test); until that road is
// built, isQuery() answers false and query() and modify() answer the empty chat result, so such sentences are
// never mistaken for new transactions. Replace those bodies (rule_interpreter.cpp, "Questions and edits") or
// override them; nothing else needs to change.
class RuleInterpreter {
public:
    RuleInterpreter() = default;
    virtual ~RuleInterpreter() = default;
    RuleInterpreter(const RuleInterpreter&) = default;
    RuleInterpreter& operator=(const RuleInterpreter&) = default;

    // The whole interpretation of one sentence. Never throws.
    InterpretResult interpretSync(const QString& text, const InterpretContext& context) const;

    // Full-width digits and full stop made ASCII, then trimmed of white space (the ideographic space included).
    static QString normalize(const QString& text);

    // One candidate per amount of a normalized sentence (shared bills fold into one), possibly none.
    static QList<DraftCandidate> parseTransactions(const QString& text, const InterpretContext& context);

    // "refund", "transfer", "income", or nullopt when the text names none of them.
    static std::optional<QString> typeOf(const QString& text);

    // Source and target account ids of a transfer told in a clause, given the accounts it names.
    static std::pair<std::optional<QString>, std::optional<QString>>
    transferAccounts(const QString& clause, const QList<AccountRef>& named, const InterpretContext& context);

    // The description of an amount's segment: the segment without the amount's own text (hit positions are relative
    // to the clause, the segment starting at segOffset in it), payment phrases, account names, clock times, leading
    // filler and trailing words; at most 40 characters; nullopt when nothing is left.
    static std::optional<QString> describe(const QString& segment, const AmountHit& hit, qsizetype segOffset,
                                           const InterpretContext& context);

    // True when the text contains any of the words.
    static bool hasAny(const QString& text, const QStringList& words);

    // Category and account choice (see CategoryChooser).
    static std::optional<CategoryChoice> categoryOf(const QString& text, const InterpretContext& context,
                                                    const QString& type) {
        return CategoryChooser::categoryOf(text, context, type);
    }
    static QList<AccountRef> accountsIn(const QString& text, const InterpretContext& context) {
        return CategoryChooser::accountsIn(text, context);
    }
    static const CategoryRef* catRef(const InterpretContext& context, const QString& categoryId) {
        return CategoryChooser::catRef(context, categoryId);
    }
    static std::optional<QString> categoryName(const InterpretContext& context, const QString& categoryId) {
        return CategoryChooser::categoryName(context, categoryId);
    }

protected:
    // Questions and edits. Each receives the normalized sentence.
    // True when the sentence is a question about the ledger. Today: false.
    virtual bool isQuery(const QString& text) const;
    // The query result of a question. Today: the empty chat result.
    virtual InterpretResult query(const QString& text, const InterpretContext& context) const;
    // The void (isVoid) or update proposal of a sentence about an earlier record. Today: the empty chat result.
    virtual InterpretResult modify(const QString& text, const InterpretContext& context, bool isVoid) const;
};

} // namespace tavrin
