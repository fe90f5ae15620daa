/*
 * Tags widgets with the string properties typo and tone. The theme's style sheet matches these
 * with attribute selectors. Each property change is followed by a repolish, so the style sheet
 * reads the new value at once. label() builds a plain-text QLabel already given a role.
 */
#include "tavrin/widgets/typo.h"

#include <QStyle>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// These strings must equal the values in the style sheet's [typo="..."] selectors.
const char* roleName(TypoRole role) {
    switch (role) {
    case TypoRole::headlineLarge:
        return "headlineLarge";
    case TypoRole::headlineSmall:
        return "headlineSmall";
    case TypoRole::titleLarge:
        return "titleLarge";
    case TypoRole::titleMedium:
        return "titleMedium";
    case TypoRole::labelLarge:
        return "labelLarge";
    case TypoRole::bodyMedium:
        return "bodyMedium";
    case TypoRole::bodySmall:
        return "bodySmall";
    case TypoRole::appBarTitle:
        return "appBarTitle";
    }
    // A value outside the listed roles falls back to bodyMedium.
    return "bodyMedium";
}

const char* toneName(Tone tone) {
    switch (tone) {
    case Tone::normal:
        // Normal writes an empty string, which matches no [tone="..."] selector, so the text keeps
        // its default colour.
        return "";
    case Tone::muted:
        return "muted";
    case Tone::danger:
        return "danger";
    case Tone::warning:
        return "warning";
    case Tone::income:
        return "income";
    case Tone::accent:
        return "accent";
    case Tone::primary:
        return "primary";
    }
    return "";
}

void repolish(QWidget* widget) {
    // Property selectors are only evaluated on polish, so the style has to unpolish and polish
    // again after a property change.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

void Typo::apply(QWidget* widget, TypoRole role) {
    widget->setProperty("typo", QString::fromLatin1(roleName(role)));
    repolish(widget);
}

void Typo::tone(QWidget* widget, Tone tone) {
    widget->setProperty("tone", QString::fromLatin1(toneName(tone)));
    repolish(widget);
}

QLabel* Typo::label(const QString& text, TypoRole role, QWidget* parent, bool wrap) {
    auto* label = new QLabel(parent);
    // Plain text is set before the text itself, so outside text never renders as HTML.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(wrap);
    apply(label, role);
    return label;
}

} // namespace tavrin
