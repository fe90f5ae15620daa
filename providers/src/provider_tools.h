#pragma once

#include "common/json.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace tavrin {

// Masks of redactForModel.
inline const QString kRedactIdCard = QStringLiteral("[身份证]");
inline const QString kRedactMobile = QStringLiteral("[手机号]");
inline const QString kRedactCard = QStringLiteral("[卡号]");
inline const QString kRedactNumber = QStringLiteral("[编号]");
inline const QString kRedactEmail = QStringLiteral("[邮箱]");

// Longest text that goes into a message unshortened.
inline constexpr qsizetype kShortLimit = 300;
inline const QString kEllipsis = QStringLiteral("…");

// The first JSON object in a model reply, looked for inside the first fenced code block when there is one.
// Only the first object is tried; none when there is no object or it does not decode.
std::optional<Json> extractJsonObject(QStringView text);

// Masks identity-card numbers, mobile numbers (also written in groups with blanks or hyphens), card numbers,
// runs of nine or more digits and e-mail addresses.
QString redactForModel(QStringView text);

// True when the endpoint's host is this machine or a private network: localhost, 127.0.0.1, ::1, names ending
// in .local/.lan/.internal, and the IPv4 ranges 10/8, 127/8, 192.168/16, 172.16/12. The host is the one a
// request to the URL actually goes to, after the URL parser has normalised it.
bool isLocalEndpoint(QStringView url);

// A short message for the body of a failed HTTP answer: the error message an endpoint put in its JSON, else the
// whole body, shortened.
QString providerErrorMessage(QStringView body);

// The text when it has at most 300 UTF-16 code units, else its first 300 followed by "…".
QString shortened(QStringView text);

} // namespace tavrin
