#pragma once

#include "tavrin/widgets/theme.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace tavrin {

// Holds the theme in force below a widget (the root window, or a preview card with a theme of its own), applies
// its palette and style sheet to that widget, and animates a change of theme or seed over kAnimationMs with lerp.
class ThemeScope : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;
    // While animating, the style sheet (which re-polishes every widget below the host) is re-applied at most this
    // often; painted widgets follow every step.
    static constexpr int kSheetStepMs = 50;

    // Installs the scope on host with the glass theme for a neutral seed; setTheme picks the real one.
    explicit ThemeScope(QWidget* host);
    ~ThemeScope() override;

    // Switches to the theme built from the seed; animated when the scope already showed a theme and animation is on.
    // The same spec and seed again does nothing.
    void setTheme(const AppThemeSpec& spec, const QColor& seed);
    // The theme being shown (between two themes while animating).
    const BuiltTheme& theme() const noexcept { return m_current; }
    // The theme the scope is going to (the same as theme() once settled).
    const BuiltTheme& target() const noexcept { return m_target; }
    const AppThemeSpec& spec() const noexcept { return *m_spec; }
    bool animating() const;
    // 0 at the start of a change, 1 when settled.
    double progress() const noexcept { return m_progress; }
    // The theme shown before the change in progress (the same as target() once settled).
    const BuiltTheme& previous() const noexcept { return m_from; }
    const AppThemeSpec& previousSpec() const noexcept { return *m_fromSpec; }

    // The nearest scope above the widget (itself included), else the application's scope, else none.
    static ThemeScope* of(const QWidget* widget);
    // The scope of the main window; set by the first scope made with asApplication.
    static ThemeScope* application();
    void makeApplicationScope();

    // Turns animation off (or on) for every scope; tests switch themes at once.
    static void setAnimationEnabled(bool enabled);

signals:
    // Each animation step and each settled change; widgets that paint with the colours repaint.
    void themeChanged();
    // The animation ended (or a change was applied at once).
    void themeSettled();

private:
    // Shows the theme; the style sheet too unless throttled (always for a settled theme).
    void show(const BuiltTheme& theme, bool settled = true);

    QPointer<QWidget> m_host;
    const AppThemeSpec* m_spec;
    const AppThemeSpec* m_fromSpec;
    double m_progress = 1.0;
    BuiltTheme m_from;
    BuiltTheme m_target;
    BuiltTheme m_current;
    bool m_hasTheme = false;
    QVariantAnimation m_animation;
    QElapsedTimer m_sinceSheet;
};

} // namespace tavrin
