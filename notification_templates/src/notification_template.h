#pragma once

#include "common/json.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tavrin {

// The template id that selects the heuristic path of the matcher (a money amount near a direction word).
inline constexpr QStringView kGenericTemplateId = u"generic";
// Confidence of a template that names none.
inline constexpr double kDefaultTemplateConfidence = 0.8;

// A recipe for reading one kind of payment notification. Immutable once built.
//
// Patterns have ECMAScript meaning (compiled through ecmaRegex: case-sensitive, no Unicode mode, "." stops at
// line ends). The text pattern's named groups "amount", "amount2", "merchant" and "dir" are read by the matcher.
class NotificationTemplate {
public:
    // Compiles both patterns; throws FormatError when one does not compile. Repeated packages count once,
    // the first occurrence keeping its place.
    NotificationTemplate(QString id, QStringList packages, std::optional<QString> titleRe, QString textRe,
                         std::optional<QString> direction = std::nullopt,
                         std::optional<QString> accountHint = std::nullopt,
                         double confidence = kDefaultTemplateConfidence);

    // Reads the stored template object {"id", "packages", "title_re", "text_re", "direction", "account_hint",
    // "confidence"}. Throws TypeError for a missing or mistyped key and FormatError for a pattern that does not
    // compile.
    static NotificationTemplate fromJson(const Json& json);
    // All seven keys in that order; the patterns as their source texts, absent values as null, the confidence
    // as a real number.
    Json toJson() const;

    const QString& id() const noexcept { return m_id; }
    // Package ids the template applies to; empty means any package.
    const QStringList& packages() const noexcept { return m_packages; }
    // Source texts of the patterns, as given.
    const std::optional<QString>& titleReSource() const noexcept { return m_titleReSource; }
    const QString& textReSource() const noexcept { return m_textReSource; }
    // The compiled patterns; titleRe is none when the template has no title pattern.
    const std::optional<QRegularExpression>& titleRe() const noexcept { return m_titleRe; }
    const QRegularExpression& textRe() const noexcept { return m_textRe; }
    const std::optional<QString>& direction() const noexcept { return m_direction; }
    const std::optional<QString>& accountHint() const noexcept { return m_accountHint; }
    double confidence() const noexcept { return m_confidence; }

private:
    QString m_id;
    QStringList m_packages;
    std::optional<QString> m_titleReSource;
    std::optional<QRegularExpression> m_titleRe;
    QString m_textReSource;
    QRegularExpression m_textRe;
    std::optional<QString> m_direction;
    std::optional<QString> m_accountHint;
    double m_confidence;
};

// Reads a list of stored template objects, in order, leaving out every one that does not read (a mistyped key,
// a pattern that does not compile). A value that is not a JSON array gives the empty list.
QList<NotificationTemplate> readUserTemplates(const Json& list);
QList<NotificationTemplate> readUserTemplates(const QList<Json>& maps);

} // namespace tavrin
