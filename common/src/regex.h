#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace tavrin {

// Compiles a pattern written with ECMAScript meaning into a QRegularExpression that matches the same texts:
//  - \s and \S use the ECMAScript white-space set (ASCII blanks, U+00A0, U+1680, U+2000..U+200A, U+2028,
//    U+2029, U+202F, U+205F, U+3000, U+FEFF);
//  - $ means end of text (unless MultilineOption is given); PCRE's $ would also match before a final "\n";
//  - . does not match any line terminator (\n, \r, U+2028, U+2029) unless DotMatchesEverythingOption is given;
//  - \uXXXX means that UTF-16 code unit; [] matches nothing and [^] matches anything;
//  - \d, \w and \b stay ASCII (the Unicode-properties option is never set).
// The result may be invalid (isValid() false) for a pattern that does not compile; callers decide what that means.
QRegularExpression ecmaRegex(QStringView pattern, QRegularExpression::PatternOptions options = {});

// The translated PCRE2 pattern text, exposed for tests and diagnostics.
QString ecmaToPcre(QStringView pattern, QRegularExpression::PatternOptions options = {});

} // namespace tavrin

// Defines `const QRegularExpression& name()`, which compiles the ECMAScript pattern through ecmaRegex once, on first
// use, and returns the same expression ever after (thread-safe, as every function-local static is). Options for
// ecmaRegex may follow the pattern: TAVRIN_PATTERN(amountHeaderRe, u"金额", QRegularExpression::CaseInsensitiveOption).
// Meant for a file's anonymous namespace, at namespace scope.
#define TAVRIN_PATTERN(name, ...)                                                                                      \
    const QRegularExpression& name() {                                                                                 \
        static const QRegularExpression compiled = ::tavrin::ecmaRegex(__VA_ARGS__);                                   \
        return compiled;                                                                                               \
    }
