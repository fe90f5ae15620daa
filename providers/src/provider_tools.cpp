/*
 * Text helpers shared by the chat providers. They pull a JSON object out of a model's free-form
 * reply, and mask personal numbers and e-mail addresses before text goes to a model. They also
 * decide whether an endpoint URL points at this machine or a private network, and turn a failed
 * answer's body into a short message. The redaction patterns are built once, on first use, and
 * then reused by every call. extractJsonObject and providerErrorMessage both decode with
 * decodeJsonBody, and both fall back on a decode failure instead of throwing.
 */
#include "providers/provider_tools.h"

#include "common/errors.h"
#include "common/regex.h"
#include "common/text.h"
#include "providers/provider_json.h"

#include <QHostAddress>
#include <QUrl>

namespace tavrin {

namespace {

// The match is lazy, so the capture ends at the first closing fence; with two fenced blocks only
// the first is used. A language tag other than json stays in the capture, where the later search
// for '{' passes over it.
TAVRIN_PATTERN(fencePattern, u"```(?:json)?\\s*([\\s\\S]*?)```")

struct Redaction {
    QRegularExpression pattern;
    QString mask;
};

// The rules are applied in this order so the specific shapes are masked before the catch-all digit
// rule. For example, the 11 digits of 13812345678 would otherwise match the nine-or-more rule and
// get the generic number mask.
const std::vector<Redaction>& redactions() {
    static const std::vector<Redaction> list{
        {ecmaRegex(u"\\b\\d{6}(19|20)\\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\\d|3[01])\\d{3}(\\d|X|x)\\b"), kRedactIdCard},
        // Mobile numbers, also written 3-4-4 with one kind of separator ("138 1234 5678", "138-1234-5678").
        {ecmaRegex(u"\\b1[3-9]\\d([ -]?)\\d{4}\\1\\d{4}\\b"), kRedactMobile},
        {ecmaRegex(u"\\b\\d{4}[ -]\\d{4}[ -]\\d{4}[ -]\\d{2,7}\\b"), kRedactCard},
        {ecmaRegex(u"\\b\\d{9,}\\b"), kRedactNumber},
        {ecmaRegex(u"[\\w.+-]+@[\\w-]+\\.[\\w.]+"), kRedactEmail},
    };
    return list;
}

TAVRIN_PATTERN(dottedQuadPattern, u"^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)$")

std::optional<QString> textField(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) {
        return jsonText(*it);
    }
    return std::nullopt;
}

} // namespace

QString shortened(QStringView text) {
    if (text.size() <= kShortLimit) {
        return text.toString();
    }
    return text.left(kShortLimit).toString() + kEllipsis;
}

std::optional<Json> extractJsonObject(QStringView text) {
    QString work = trimmed(text);
    const QRegularExpressionMatch fence = fencePattern().match(work);
    if (fence.hasMatch()) {
        work = trimmed(fence.capturedView(1));
    }
    // Everything before the first '{' is treated as prose and skipped.
    const qsizetype start = work.indexOf(QLatin1Char('{'));
    if (start < 0) {
        return std::nullopt;
    }
    // Braces are counted only outside string literals, with backslash escapes tracked. In `note
    // {"a":{"b":"}"}} end`, the quoted "}" is passed over. Depth goes 1, 2, back to 1, and the
    // span ends at the final brace.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = start; i < work.size(); ++i) {
        const QChar c = work.at(i);
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == QLatin1Char('\\')) {
                escaped = true;
            } else if (c == QLatin1Char('"')) {
                inString = false;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            // This closes the outermost object, and only this span is decoded. If it fails, or is
            // not an object, the search stops rather than trying a later '{'.
            if (depth == 1) {
                try {
                    Json value = decodeJsonBody(work.mid(start, i - start + 1));
                    if (value.is_object()) {
                        return value;
                    }
                } catch (const FormatError&) {
                }
                return std::nullopt;
            }
            --depth;
        }
    }
    // Reached when the braces never balance, for example a reply cut off mid-object.
    return std::nullopt;
}

QString redactForModel(QStringView text) {
    QString out = text.toString();
    for (const Redaction& r : redactions()) {
        out.replace(r.pattern, r.mask);
    }
    return out;
}

bool isLocalEndpoint(QStringView url) {
    // The parser's host is where a request goes: it lower-cases names, drops IPv6 brackets and rewrites IPv4
    // addresses in their other notations ("010.0.0.1" is 8.0.0.1, "127.1" is 127.0.0.1) to dotted decimal.
    const QUrl parsed(url.toString());
    if (!parsed.isValid()) {
        return false;
    }
    const QString host = parsed.host();
    if (host.isEmpty()) {
        return false;
    }
    if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")) {
        return true;
    }
    // The suffix is tested with its dot. So "printer.local" matches, but "mylocal" and a bare
    // "local" do not.
    if (host.endsWith(QLatin1String(".local")) || host.endsWith(QLatin1String(".lan")) ||
        host.endsWith(QLatin1String(".internal"))) {
        return true;
    }
    // Hosts that are not four dot-separated digit runs end here as not local; this includes other
    // names and IPv6 addresses other than ::1.
    const QRegularExpressionMatch quad = dottedQuadPattern().match(host);
    if (!quad.hasMatch()) {
        return false;
    }
    // Four digit runs that are not an address in canonical form (a run above 255) are a name that a resolver
    // would look up, so they say nothing about where the request goes.
    const QHostAddress address(host);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || address.toString() != host) {
        return false;
    }
    const int a = quad.capturedView(1).toInt();
    const int b = quad.capturedView(2).toInt();
    return a == 10 || a == 127 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
}

QString providerErrorMessage(QStringView body) {
    try {
        const Json json = decodeJsonBody(body.toString());
        // The lookup order is error.message, then error as a plain string, then a top-level
        // message, then detail. A field that is present with another type is passed over in favour
        // of the next one.
        if (json.is_object()) {
            const auto error = json.find("error");
            if (error != json.end() && error->is_object()) {
                if (auto message = textField(*error, "message")) {
                    return shortened(*message);
                }
            }
            if (error != json.end() && error->is_string()) {
                return shortened(jsonText(*error));
            }
            if (auto message = textField(json, "message")) {
                return shortened(*message);
            }
            if (auto detail = textField(json, "detail")) {
                return shortened(*detail);
            }
        }
    } catch (const std::exception&) {
    }
    // Reached for non-JSON bodies, non-object JSON, or objects with none of the fields above.
    return shortened(body);
}

} // namespace tavrin
