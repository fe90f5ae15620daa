#include "common/regex.h"

namespace tavrin {

namespace {

// ECMAScript WhiteSpace and LineTerminator, written as the inside of a PCRE character class.
const QString kSpaceSet = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");

bool isHex(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

QString ecmaToPcre(QStringView p, QRegularExpression::PatternOptions options) {
    const bool multiline = options.testFlag(QRegularExpression::MultilineOption);
    const bool dotAll = options.testFlag(QRegularExpression::DotMatchesEverythingOption);
    QString out;
    out.reserve(p.size() * 2);
    bool inClass = false;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = p[i];
        if (c == u'\\' && i + 1 < n) {
            const QChar e = p[i + 1];
            if (e == u's') {
                out += inClass ? kSpaceSet : (u'[' + kSpaceSet + u']');
                ++i;
            } else if (e == u'S') {
                // Inside a class the complement cannot be listed; PCRE's own \S (ASCII blanks) is kept there.
                out += inClass ? QStringLiteral("\\S") : (QStringLiteral("[^") + kSpaceSet + u']');
                ++i;
            } else if (e == u'u' && i + 5 < n && isHex(p[i + 2]) && isHex(p[i + 3]) && isHex(p[i + 4]) &&
                       isHex(p[i + 5])) {
                out += QStringLiteral("\\x{") + p.mid(i + 2, 4) + u'}';
                i += 5;
            } else {
                out += c;
                out += e;
                ++i;
            }
            continue;
        }
        if (inClass) {
            if (c == u']') {
                inClass = false;
            }
            out += c;
            continue;
        }
        if (c == u'[') {
            if (p.mid(i, 2) == u"[]") {
                out += QStringLiteral("(?!)");
                i += 1;
                continue;
            }
            if (p.mid(i, 3) == u"[^]") {
                out += QStringLiteral("[\\s\\S]");
                i += 2;
                continue;
            }
            inClass = true;
            out += c;
            // A leading "^" belongs to the class opening.
            if (i + 1 < n && p[i + 1] == u'^') {
                out += p[i + 1];
                ++i;
            }
            // In ECMAScript a "]" right after the opening closes the class; PCRE would take it literally,
            // but those two cases were handled above, so nothing else is needed here.
            continue;
        }
        if (c == u'$' && !multiline) {
            out += QStringLiteral("\\z");
            continue;
        }
        if (c == u'.' && !dotAll) {
            out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
            continue;
        }
        out += c;
    }
    return out;
}

QRegularExpression ecmaRegex(QStringView pattern, QRegularExpression::PatternOptions options) {
    options &= ~QRegularExpression::UseUnicodePropertiesOption;
    return QRegularExpression(ecmaToPcre(pattern, options), options);
}

} // namespace tavrin
