#pragma once

#include <QColor>
#include <QList>
#include <QPalette>
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>

namespace tavrin {

// The role colours every page and the display helpers read, one value per theme; it does not depend on the seed.
struct TavrinColors {
    QColor accent;
    QColor income;
    QColor ink;
    QColor danger;
    QColor warning;
    QColor muted;
    QColor hairline;
    QColor cardFill;
    QColor cardBorder;
    QColor barFill;
    double radius = 0;
    bool glass = false;

    // The value between this one and other at fraction t: colours component by component, the radius linearly,
    // glass taken from other from t = 0.5 on (and for a t that is not a number). Without other, this value.
    TavrinColors lerp(const std::optional<TavrinColors>& other, double t) const;

    // The colours of the theme in force at the widget: the nearest theme scope above it, else the theme the
    // application shows, else glass.
    static TavrinColors of(const QWidget* widget);

    bool operator==(const TavrinColors&) const = default;
};

// Linear interpolation of two colours, component by component (alpha included).
QColor lerpColor(const QColor& a, const QColor& b, double t);

// A border line.
struct BorderSide {
    QColor color;
    double width = 1;
    bool operator==(const BorderSide&) const = default;
};

// A text style: colour, size in logical pixels, weight 100..900.
struct TextStyle {
    QColor color;
    double size = 14;
    int weight = 400;
    double lineHeight = 0; // 0: the font's own
    bool operator==(const TextStyle&) const = default;
};

// The options a theme may give beyond the two tables of values.
struct ThemeOptions {
    std::optional<TextStyle> appBarTitle;
    std::optional<BorderSide> cardSide;
    std::optional<QColor> navIndicator;
    int titleWeight = 600;
    bool transparentScaffold = false;
};

// The colour roles derived from a seed (a light scheme). Primary is the seed itself; the others are tones of the
// seed's hue (see schemeFromSeed).
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor onError;
    QColor inverseSurface;
    QColor inverseOnSurface;
};

// The light scheme of a seed colour, before a theme overrides surface, text, primary and outline variant.
ColorScheme schemeFromSeed(const QColor& seed);

// The text styles of a theme.
struct TextTheme {
    TextStyle headlineLarge; // 28
    TextStyle headlineSmall; // 22
    TextStyle titleLarge;    // 20
    TextStyle titleMedium;   // 16
    TextStyle labelLarge;    // 14
    TextStyle bodyMedium;    // 14, line height 1.45
    TextStyle bodySmall;     // 12, muted
};

// titleWeight / 100 to the nearest integer, clamped to 1..9, times 100.
int fontWeightFor(int titleWeight);
// The text styles of a theme from its ink, muted and title weight.
TextTheme textTheme(const QColor& ink, const QColor& muted, int titleWeight);

// A theme built for one seed: the values every widget of the kit reads, the palette and the one style sheet.
struct BuiltTheme {
    QString id;
    QColor seed;
    ColorScheme scheme;
    TavrinColors colors;
    TextTheme text;
    ThemeOptions options;
    double controlRadius = 14;
    // Transparent when the theme paints a background behind every page, else the surface.
    QColor pageBackground;
    QColor canvas;
    // Navigation bar selection indicator.
    QColor navIndicator;
    // App bar title.
    TextStyle appBarTitle;
    // Card border.
    BorderSide cardSide;
    QPalette palette;
    QString styleSheet;

    // The theme between this one and other at t (colours, radii); the id, options and the glass flag follow
    // TavrinColors::lerp (other's from 0.5 on). The style sheet and palette are rebuilt for the result.
    BuiltTheme lerp(const BuiltTheme& other, double t) const;
};

// How a theme paints behind the pages.
enum class ThemeBackground { none, glassBackdrop, gradient };

// A linear gradient in fractions of the area (0,0 top-left, 1,1 bottom-right) through evenly spaced colours.
struct LinearGradientSpec {
    QPointF start;
    QPointF end;
    QList<QColor> colors;
};

// One of the five themes. Immutable; the five are constants made once.
class AppThemeSpec {
public:
    QString id;
    QString name;
    QString description;
    QColor surface;
    double controlRadius = 14;
    ThemeOptions options;
    TavrinColors colors;
    ThemeBackground backgroundKind = ThemeBackground::none;
    LinearGradientSpec gradient;

    // The toolkit theme for a seed colour (its alpha is ignored: the seed is made opaque).
    BuiltTheme theme(const QColor& seed) const;
    bool hasBackground() const noexcept { return backgroundKind != ThemeBackground::none; }
    // The background at that size (logical pixels) and device pixel ratio, rendered now. Callers cache it: see
    // BackdropCache. A null pixmap for a theme without background.
    QPixmap background(QSize size, const QColor& seed, qreal devicePixelRatio = 1.0) const;
};

// The five themes in card order: glass, ink, fresh, cartoon, sakura.
const QList<const AppThemeSpec*>& appThemes();
// The spec whose id equals id exactly; any other value gives glass.
const AppThemeSpec& themeById(const QString& id);

// Colour from a 32-bit ARGB value (0xAARRGGBB).
inline QColor argb(quint32 value) {
    return QColor::fromRgba(value);
}

// The Qt style-sheet form of a colour ("rgba(r, g, b, a)").
QString cssColor(const QColor& color);

} // namespace tavrin
