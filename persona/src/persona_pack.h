#pragma once

#include "persona/persona_event.h"

#include "common/json.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace tavrin {

// Emoji and accent colour (0xRRGGBB) of a pack that names none.
inline constexpr QStringView kDefaultPersonaEmoji = u"◎";
inline constexpr qint64 kDefaultPersonaAccent = 0x2F6B4F;

// Reply templates by event name, in the order they were given. "{n}" and "{label}" are placeholders.
using PersonaTemplates = QList<std::pair<QString, QString>>;

// A persona: the assistant's name, tone and reply templates. Immutable.
class PersonaPack {
public:
    PersonaPack(QString id, QString name, QString tagline = {}, QString style = {}, PersonaTemplates templates = {},
                QString emoji = kDefaultPersonaEmoji.toString(), qint64 accent = kDefaultPersonaAccent);

    // Reads the persona JSON {"id", "name", "tagline", "style", "templates", "emoji", "accent"}.
    // Throws TypeError when "id" or "name" is missing or not a text, when "tagline", "style" or "emoji" is present
    // and neither null nor a text, when "templates" is present and neither null nor an object of texts, or when
    // "accent" is neither null, a text nor a number. An accent text is hexadecimal after its first "#" is dropped
    // ("#6E8B3D", "6e8b3d"); one that is not, or a number that does not fit, gives the default accent.
    static PersonaPack fromJson(const Json& json);
    // The seven keys in that order; "accent" as lower-case hexadecimal padded to six digits, without "#".
    Json toJson() const;

    const QString& id() const noexcept { return m_id; }
    const QString& name() const noexcept { return m_name; }
    const QString& tagline() const noexcept { return m_tagline; }
    const QString& style() const noexcept { return m_style; }
    const PersonaTemplates& templates() const noexcept { return m_templates; }
    const QString& emoji() const noexcept { return m_emoji; }
    qint64 accent() const noexcept { return m_accent; }

    // The template given for the event, none when the pack lacks it.
    std::optional<QString> templateFor(PersonaEvent event) const;

    bool operator==(const PersonaPack& other) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_tagline;
    QString m_style;
    PersonaTemplates m_templates;
    QString m_emoji;
    qint64 m_accent;
};

// Ids of the built-in packs, in their order.
inline constexpr QStringView kMinimalistPersonaId = u"minimalist";
inline constexpr QStringView kCatgirlPersonaId = u"catgirl";
inline constexpr QStringView kCoachPersonaId = u"coach";
inline constexpr QStringView kAuditorPersonaId = u"auditor";
inline constexpr QStringView kCompanionPersonaId = u"companion";

// The five built-in packs, "minimalist" first; each has all eight templates. Made once and shared.
const QList<PersonaPack>& builtinPersonas();
// The built-in pack of that id; the first built-in pack ("minimalist") for any other id.
const PersonaPack& personaById(const QString& id);

} // namespace tavrin
