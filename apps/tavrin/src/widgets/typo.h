#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace tavrin {

// The text styles of the theme (sizes 28, 22, 20, 16, 14, 14, 12; headings at the theme's title weight).
enum class TypoRole {
    headlineLarge,
    headlineSmall,
    titleLarge,
    titleMedium,
    labelLarge,
    bodyMedium,
    bodySmall,
    appBarTitle
};
// Role colours for text (the theme's TavrinColors, or the seed for primary).
enum class Tone { normal, muted, danger, warning, income, accent, primary };

namespace Typo {
// Gives the widget the role's style from the theme's style sheet (follows theme changes).
void apply(QWidget* widget, TypoRole role);
void tone(QWidget* widget, Tone tone);
// A plain-text label (never rich text: outside text must not render as HTML) in that role, word-wrapped if asked.
QLabel* label(const QString& text, TypoRole role = TypoRole::bodyMedium, QWidget* parent = nullptr, bool wrap = false);
} // namespace Typo

} // namespace tavrin
