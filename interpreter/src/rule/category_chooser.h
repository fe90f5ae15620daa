#pragma once

#include "interpreter/interpret_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tavrin {

// A category found in a text, with the merchant that named it (a memory key, a brand word or an e-commerce
// word) and the account that the merchant memory remembers with it.
struct CategoryChoice {
    std::optional<QString> accountId;
    QString categoryId;
    std::optional<QString> merchant;

    bool operator==(const CategoryChoice& other) const = default;
};

// One row of the category keyword table: a default category id and its keywords, in the order they are tried.
struct CategoryKeywords {
    QString categoryId;
    QStringList keywords;
};

// One row of the account alias table: a word an account's name may contain, and further words naming it.
struct AccountAliases {
    QString key;
    QStringList words;
};

// The constant tables behind the category and account choice. All tests against them are plain, case-sensitive
// substring tests.
namespace choice_tables {
// Brand words: a recognised brand word becomes the merchant.
const QStringList& brandWords();
// The brand words with a digit in them (「711」, 「12306」): those digits are no amount.
const QStringList& brandWordsWithDigits();
// E-commerce words, in the order they are tried when nothing else names an expense category.
const QStringList& ecommerceWords();
// The category keyword table, rows in the order they are tried. The model prompt takes its words from here too.
const QList<CategoryKeywords>& categoryKeywords();
// The account alias table, rows in table order.
const QList<AccountAliases>& accountAliases();
} // namespace choice_tables

// Category and account choice over an interpretation context. Stateless; every function only reads its arguments
// and the constant tables above.
class CategoryChooser {
public:
    // The category a text names for a type ("expense" or "income"), or nullopt:
    //  1. the longest merchant-memory key the text contains (earlier keys win ties), when its category is a context
    //     category of that type; the key becomes the merchant and the entry's account comes along;
    //  2. otherwise the longest category name or keyword the text contains (names before keywords, earlier rows
    //     before later ones on equal length), a brand keyword becoming the merchant;
    //  3. otherwise, for expenses only, the first e-commerce word gives shopping with that word as merchant.
    static std::optional<CategoryChoice> categoryOf(const QString& text, const InterpretContext& context,
                                                    const QString& type);

    // The context's accounts that the text names (by name, alias or alias-table word), ordered by where the text
    // first names them (ties keep the context's order), each account once.
    static QList<AccountRef> accountsIn(const QString& text, const InterpretContext& context);

    // The first index at or after from where the text contains the word, or -1: a plain substring test, except that a
    // word beginning or ending with a digit (「711」) is not found inside a longer number (「7110」).
    static qsizetype indexOfWord(const QString& text, const QString& word, qsizetype from = 0);

    // The smallest index at which one of the account's naming words (name, aliases, alias-table words) occurs in the
    // text, or -1.
    static qsizetype accountPosition(const QString& text, const AccountRef& account);

    // The first context category with that id, or nullptr. The pointer lives as long as the context.
    static const CategoryRef* catRef(const InterpretContext& context, const QString& categoryId);

    // The name of catRef's category, or nullopt.
    static std::optional<QString> categoryName(const InterpretContext& context, const QString& categoryId);
};

} // namespace tavrin
