/*
 * Turns a BuiltTheme into a QPalette and a Qt style sheet; both are pure functions of the theme's
 * fields and are called again for every built or blended theme. The sheet styles standard Qt
 * widgets plus dynamic properties (typo, tone, variant) that widgets set to choose a text style, a
 * colour role or a button variant. All sizes pass through px, and all colours through cssColor.
 */
#include "tavrin/widgets/theme_sheet.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Multiplies the existing alpha instead of replacing it: a colour already at alpha 0.5 scaled by
// 0.38 ends at 0.19.
QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a * c.alphaF()));
    return c;
}

QString px(double v) {
    // Rounds to whole pixels: 14.6 gives "15px". Blended sizes during an animation therefore move
    // in whole-pixel steps in the sheet.
    return QString::number(std::lround(v)) + u"px"_s;
}

QString fontRule(const TextStyle& s) {
    // lineHeight has no part in the rule.
    return u"font-size: %1; font-weight: %2; color: %3;"_s.arg(px(s.size)).arg(s.weight).arg(cssColor(s.color));
}

} // namespace

QPalette buildPalette(const BuiltTheme& t) {
    QPalette p;
    const ColorScheme& s = t.scheme;
    const TavrinColors& c = t.colors;
    // Active and Inactive get identical colours, so a window does not change look when it loses
    // focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, t.canvas);
        p.setColor(group, QPalette::WindowText, c.ink);
        p.setColor(group, QPalette::Base, c.cardFill);
        p.setColor(group, QPalette::AlternateBase, s.surfaceVariant);
        p.setColor(group, QPalette::Text, c.ink);
        p.setColor(group, QPalette::Button, t.canvas);
        p.setColor(group, QPalette::ButtonText, c.ink);
        p.setColor(group, QPalette::BrightText, s.onPrimary);
        p.setColor(group, QPalette::Highlight, s.primary);
        p.setColor(group, QPalette::HighlightedText, s.onPrimary);
        p.setColor(group, QPalette::PlaceholderText, c.muted);
        p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, s.inverseOnSurface);
        p.setColor(group, QPalette::Link, s.primary);
        p.setColor(group, QPalette::Mid, c.hairline);
        p.setColor(group, QPalette::Light, s.surface);
        p.setColor(group, QPalette::Dark, s.outline);
    }
    // Disabled sets only these six roles; every other Disabled role keeps the value of a
    // default-constructed QPalette.
    const QColor disabledText = alpha(c.ink, 0.38);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Window, t.canvas);
    p.setColor(QPalette::Disabled, QPalette::Base, c.cardFill);
    p.setColor(QPalette::Disabled, QPalette::Button, t.canvas);
    return p;
}

QString buildStyleSheet(const BuiltTheme& t) {
    const ColorScheme& s = t.scheme;
    const TavrinColors& c = t.colors;
    const TextTheme& x = t.text;
    const QString ink = cssColor(c.ink);
    const QString muted = cssColor(c.muted);
    const QString fill = cssColor(c.cardFill);
    const QString border = cssColor(c.cardBorder);
    const QString seed = cssColor(s.primary);
    const QString radius = px(t.controlRadius);
    QString css;
    css.reserve(6000);
    // Qt style sheets write a namespaced class such as tavrin::Page with "--" in place of "::".
    css += u"tavrin--Page { background: %1; }\n"_s.arg(cssColor(t.pageBackground));
    css += u"QLabel { color: %1; background: transparent; }\n"_s.arg(ink);
    // Attribute selectors match a widget's dynamic property; the property must be set before the
    // sheet is polished, or the widget has to be re-polished, for the rule to apply.
    css += u"*[typo=\"headlineLarge\"] { %1 }\n"_s.arg(fontRule(x.headlineLarge));
    css += u"*[typo=\"headlineSmall\"] { %1 }\n"_s.arg(fontRule(x.headlineSmall));
    css += u"*[typo=\"titleLarge\"] { %1 }\n"_s.arg(fontRule(x.titleLarge));
    css += u"*[typo=\"titleMedium\"] { %1 }\n"_s.arg(fontRule(x.titleMedium));
    css += u"*[typo=\"labelLarge\"] { %1 }\n"_s.arg(fontRule(x.labelLarge));
    css += u"*[typo=\"bodyMedium\"] { %1 }\n"_s.arg(fontRule(x.bodyMedium));
    css += u"*[typo=\"bodySmall\"] { %1 }\n"_s.arg(fontRule(x.bodySmall));
    css += u"*[typo=\"appBarTitle\"] { %1 }\n"_s.arg(fontRule(t.appBarTitle));
    css += u"*[tone=\"muted\"] { color: %1; }\n"_s.arg(muted);
    css += u"*[tone=\"danger\"] { color: %1; }\n"_s.arg(cssColor(c.danger));
    css += u"*[tone=\"warning\"] { color: %1; }\n"_s.arg(cssColor(c.warning));
    css += u"*[tone=\"income\"] { color: %1; }\n"_s.arg(cssColor(c.income));
    css += u"*[tone=\"accent\"] { color: %1; }\n"_s.arg(cssColor(c.accent));
    css += u"*[tone=\"primary\"] { color: %1; }\n"_s.arg(seed);

    // Input fields: filled with cardFill, cardBorder 1 wide at the control radius, the seed when focused.
    const QString inputs = u"QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit"_s;
    css += u"%1 { background: %2; color: %3; border: 1px solid %4; border-radius: %5; padding: 12px 14px;"
           " selection-background-color: %6; selection-color: %7; font-size: 14px; }\n"_s.arg(
               inputs, fill, ink, border, radius, seed, cssColor(s.onPrimary));
    css += u"QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QSpinBox:focus,"
           " QDoubleSpinBox:focus, QDateEdit:focus { border: 2px solid %1; padding: 11px 13px; }\n"_s.arg(seed);
    css +=
        u"QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled { color: %1; }\n"_s.arg(
            cssColor(alpha(c.ink, 0.38)));
    css += u"QComboBox::drop-down { border: none; width: 28px; }\n"_s;
    // This popup rule is more specific than the general QAbstractItemView rule further down, so
    // combo box lists keep a visible selection while other item views do not.
    css += u"QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
           " selection-background-color: %4; selection-color: %2; }\n"_s.arg(cssColor(s.surface), ink, border,
                                                                             cssColor(alpha(s.primary, 0.14)));

    // Buttons: filled by default, outlined / text / tonal / danger by property; the control radius throughout.
    css += u"QPushButton { background: %1; color: %2; border: none; border-radius: %3; padding: 10px 18px;"
           " font-size: 14px; font-weight: 500; min-height: 20px; }\n"_s.arg(seed, cssColor(s.onPrimary), radius);
    // Hover and press move the seed 8% and 16% toward its on-colour, which lightens a dark seed
    // (white on-colour) and darkens a light one.
    css += u"QPushButton:hover { background: %1; }\n"_s.arg(cssColor(lerpColor(s.primary, s.onPrimary, 0.08)));
    css += u"QPushButton:pressed { background: %1; }\n"_s.arg(cssColor(lerpColor(s.primary, s.onPrimary, 0.16)));
    css += u"QPushButton:disabled { background: %1; color: %2; }\n"_s.arg(cssColor(alpha(c.ink, 0.12)),
                                                                          cssColor(alpha(c.ink, 0.38)));
    // Variant rules come after the base QPushButton rules and carry the attribute selector, so
    // they override the base background and colour.
    css += u"QPushButton[variant=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2; }\n"_s.arg(
        seed, border);
    css += u"QPushButton[variant=\"outlined\"]:hover, QPushButton[variant=\"text\"]:hover { background: %1; }\n"_s.arg(
        cssColor(alpha(s.primary, 0.08)));
    css += u"QPushButton[variant=\"text\"] { background: transparent; color: %1; padding: 8px 12px; }\n"_s.arg(seed);
    css += u"QPushButton[variant=\"tonal\"] { background: %1; color: %2; }\n"_s.arg(cssColor(s.secondaryContainer),
                                                                                    cssColor(s.onSecondaryContainer));
    css += u"QPushButton[variant=\"danger\"] { background: %1; color: #FFFFFF; }\n"_s.arg(cssColor(c.danger));
    css += u"QPushButton[variant=\"outlined\"]:disabled, QPushButton[variant=\"text\"]:disabled"
           " { background: transparent; }\n"_s;

    css +=
        u"QToolButton { background: transparent; color: %1; border: none; border-radius: %2; padding: 6px; }\n"_s.arg(
            ink, radius);
    css += u"QToolButton:hover { background: %1; }\n"_s.arg(cssColor(alpha(c.ink, 0.06)));
    css += u"QToolButton:pressed { background: %1; }\n"_s.arg(cssColor(alpha(c.ink, 0.12)));
    css += u"QToolButton:disabled { color: %1; }\n"_s.arg(cssColor(alpha(c.ink, 0.38)));
    css += u"QCheckBox, QRadioButton { color: %1; spacing: 8px; }\n"_s.arg(ink);

    css += u"QScrollArea { background: transparent; border: none; }\n"_s;
    css += u"QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; }\n"_s;
    css += u"QAbstractItemView { background: transparent; color: %1; border: none;"
           " selection-background-color: transparent; selection-color: %1; }\n"_s.arg(ink);
    css += u"QScrollBar:vertical { background: transparent; width: 6px; margin: 2px; }\n"_s;
    // A handle radius of half the 6px bar width gives rounded ends.
    css += u"QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }\n"_s.arg(
        cssColor(alpha(c.ink, 0.22)));
    css += u"QScrollBar:horizontal { background: transparent; height: 6px; margin: 2px; }\n"_s;
    css += u"QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 32px; }\n"_s.arg(
        cssColor(alpha(c.ink, 0.22)));
    // Zero-size line buttons remove the arrow buttons at both ends of each scroll bar.
    css += u"QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"_s;
    css += u"QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"_s;

    css += u"QMenu { background: %1; color: %2; border: 1px solid %3; padding: 4px; }\n"_s.arg(cssColor(s.surface), ink,
                                                                                               border);
    css += u"QMenu::item { padding: 8px 20px; border-radius: 6px; }\n"_s;
    css += u"QMenu::item:selected { background: %1; }\n"_s.arg(cssColor(alpha(s.primary, 0.12)));
    css += u"QToolTip { background: %1; color: %2; border: none; padding: 6px; }\n"_s.arg(cssColor(s.inverseSurface),
                                                                                          cssColor(s.inverseOnSurface));
    css += u"QCalendarWidget QWidget { alternate-background-color: %1; }\n"_s.arg(cssColor(s.surfaceVariant));
    css += u"QCalendarWidget QAbstractItemView:enabled { background: %1; color: %2;"
           " selection-background-color: %3; selection-color: %4; }\n"_s.arg(cssColor(s.surface), ink, seed,
                                                                             cssColor(s.onPrimary));
    css += u"QCalendarWidget QAbstractItemView:disabled { color: %1; }\n"_s.arg(cssColor(alpha(c.ink, 0.3)));
    css += u"QCalendarWidget QToolButton { color: %1; font-weight: 600; }\n"_s.arg(ink);
    css += u"QCalendarWidget #qt_calendar_navigationbar { background: %1; }\n"_s.arg(cssColor(s.surface));
    return css;
}

} // namespace tavrin
