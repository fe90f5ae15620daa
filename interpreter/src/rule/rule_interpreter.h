#pragma once

#include "interpreter/interpret_types.h"
#include "interpreter/rule/amount_extractor.h"
#include "interpreter/rule/category_chooser.h"

#include <QDateTime>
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

// Notes of an update or void proposal.
inline const QString kNoteTargetNotResolved = QStringLiteral("target not resolved");
inline const QString kNoteNoPatchRecognized = QStringLiteral("no patch recognized");

// The confidence of every update and void candidate.
inline constexpr double kEditConfidence = 0.7;

// The number of rows a rule query asks for.
inline constexpr int kRuleQueryLimit = 20;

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
// An update or void candidate: {"kind": "update" | "void", "target_transaction_id": ..., then the patch}.
inline constexpr char kind[] = "kind";
inline constexpr char targetTransactionId[] = "target_transaction_id";
// The patch of a void, and its candidate's entry: the whole sentence.
inline constexpr char reason[] = "reason";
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
// The road of questions and edits is the three protected hooks isQuery(), query() (rule_queries.cpp) and modify()
// (rule_edits.cpp); interpretSync() decides when each is taken (void words, then update markers, then the question
// test). They are virtual so that a test can stand in for them and watch the dispatch.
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

    // The text after the earliest update marker (on equal positions the marker listed first), or nullopt when the
    // text holds none.
    static std::optional<QString> afterMarker(const QString& text);

protected:
    // Questions and edits. Each receives the normalized sentence and never throws.
    // True when the sentence is a question about the ledger: a balance (not the fund 余额宝), a query word, or a
    // closing question mark on a sentence without an amount.
    virtual bool isQuery(const QString& text) const;
    // The query map of a question (intent query): metric, type, range, grouping, category filter and comparison.
    virtual InterpretResult query(const QString& text, const InterpretContext& context) const;
    // The void (isVoid) or update proposal of a sentence about an earlier record: the target hint, the patch and,
    // when the record is among the context's recent ones (and, for an update, something is to change), one
    // candidate.
    virtual InterpretResult modify(const QString& text, const InterpretContext& context, bool isVoid) const;

    // The date of a wall-clock date-time as "yyyy-MM-dd".
    static QString d(const QDateTime& time);
};

} // namespace tavrin
