/*
 * Defines the five fixed theme specs and turns a spec plus a seed colour into a BuiltTheme: a
 * seed-derived ColorScheme that the spec's own surface, ink, seed and hairline then override, the
 * spec's role colours, text styles, and a palette and style sheet built from those values.
 * BuiltTheme::lerp and TavrinColors::lerp blend two themes for animated changes, and each rebuilt
 * blend gets a new palette and sheet. AppThemeSpec::background renders a spec's backdrop image
 * when it has one. The specs are function-local statics built on first use and shared by
 * reference, so appThemes and themeById hand out pointers that stay valid for the whole run.
 */
#include "tavrin/widgets/theme.h"

#include "tavrin/widgets/blur.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/theme_sheet.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Plain linear blend: t = 0 gives a, t = 1 gives b, and t outside 0..1 extrapolates.
double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// A colour of the seed's hue at the given HSL saturation and lightness (0..1).
QColor tone(const QColor& seed, double saturation, double lightness, double hueShift = 0) {
    // hslHueF returns -1 for an achromatic colour such as grey, white or black.
    double h = seed.hslHueF();
    if (h < 0) {
        h = 0; // achromatic seed: any hue, the saturation below is what matters
    }
    // Wraps the shifted hue into 0..1; for example hue 0.9 with a 60 degree shift gives fmod(0.9 +
    // 0.1667 + 1, 1) = 0.0667. The + 1.0 keeps negative shifts down to -360 degrees from going
    // below zero.
    h = std::fmod(h + hueShift / 360.0 + 1.0, 1.0);
    // An achromatic seed keeps zero saturation, so every tone of a grey seed stays grey whatever
    // saturation is asked for.
    const double s = seed.hslHueF() < 0 ? 0.0 : std::clamp(saturation, 0.0, 1.0);
    return QColor::fromHslF(float(h), float(s), float(std::clamp(lightness, 0.0, 1.0)));
}

// White or near-black, whichever reads better on the colour.
QColor onColor(const QColor& c) {
    // Relative luminance with the Rec. 709 weights on the raw channel values, without gamma
    // linearisation; alpha is ignored.
    const double luminance = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    return luminance > 0.6 ? argb(0xFF1C1B1F) : argb(0xFFFFFFFF);
}

// Assembles one spec from its parts; the seed is not involved, since seed-dependent values are
// only made later in AppThemeSpec::theme.
AppThemeSpec makeSpec(QString id, QString name, QString description, quint32 surface, double controlRadius,
                      ThemeOptions options, TavrinColors colors, ThemeBackground background,
                      LinearGradientSpec gradient = {}) {
    AppThemeSpec spec;
    spec.id = std::move(id);
    spec.name = std::move(name);
    spec.description = std::move(description);
    spec.surface = argb(surface);
    spec.controlRadius = controlRadius;
    spec.options = std::move(options);
    spec.colors = colors;
    spec.backgroundKind = background;
    spec.gradient = std::move(gradient);
    return spec;
}

// Argument order must match the field order of TavrinColors, because the braces initialise it
// member by member: accent, income, ink, danger, warning, muted, hairline, cardFill, cardBorder,
// barFill, radius, glass.
TavrinColors colorsOf(quint32 accent, quint32 income, quint32 ink, quint32 danger, quint32 warning, quint32 muted,
                      quint32 hairline, quint32 cardFill, quint32 cardBorder, quint32 barFill, double radius,
                      bool glass) {
    return TavrinColors{argb(accent),   argb(income),   argb(ink),        argb(danger),  argb(warning), argb(muted),
                        argb(hairline), argb(cardFill), argb(cardBorder), argb(barFill), radius,        glass};
}

const AppThemeSpec& glassSpec() {
    // Built once on the first call by an immediately invoked lambda; C++ makes that first
    // initialisation thread-safe, and later calls return the same object.
    static const AppThemeSpec spec = [] {
        ThemeOptions o;
        o.titleWeight = 600;
        o.transparentScaffold = true;
        return makeSpec(u"glass"_s, u"玻璃"_s, u"通透、克制，像 iOS"_s, 0xFFF4F6F9, 14, o,
                        colorsOf(0xFF1B6BC7, 0xFF2E9A5C, 0xFF1C2430, 0xFFD64545, 0xFFD08A16, 0xFF6C7580, 0x66FFFFFF,
                                 0xB8FFFFFF, 0xA6FFFFFF, 0xB3F7F8FA, 20, true),
                        ThemeBackground::glassBackdrop);
    }();
    return spec;
}

const AppThemeSpec& inkSpec() {
    static const AppThemeSpec spec = [] {
        ThemeOptions o;
        o.titleWeight = 600;
        return makeSpec(u"ink"_s, u"素纸"_s, u"留白、发丝线，安静"_s, 0xFFFBFAF7, 10, o,
                        colorsOf(0xFF2456A6, 0xFF2F6B4F, 0xFF1F2A24, 0xFFB4562E, 0xFFC98A1B, 0xFF6B7470, 0xFFE6E2DA,
                                 0xFFFFFFFF, 0xFFE6E2DA, 0xFFFBFAF7, 12, false),
                        ThemeBackground::none);
    }();
    return spec;
}

const AppThemeSpec& freshSpec() {
    static const AppThemeSpec spec = [] {
        ThemeOptions o;
        o.titleWeight = 500;
        o.transparentScaffold = true;
        return makeSpec(
            u"fresh"_s, u"清新"_s, u"薄荷与天空，轻一点"_s, 0xFFF2FAF9, 14, o,
            colorsOf(0xFF2F7FD8, 0xFF2FA46A, 0xFF243447, 0xFFE0605A, 0xFFE39B2C, 0xFF7A8794, 0xFFDDE9EC, 0xFFFFFFFF,
                     0xFFE3EEF1, 0xCCF2FAF9, 16, false),
            ThemeBackground::gradient,
            LinearGradientSpec{QPointF(0, 0), QPointF(1, 1), {argb(0xFFEAF8F3), argb(0xFFF2FAF9), argb(0xFFEAF2FB)}});
    }();
    return spec;
}

const AppThemeSpec& cartoonSpec() {
    static const AppThemeSpec spec = [] {
        ThemeOptions o;
        o.titleWeight = 800;
        o.cardSide = BorderSide{argb(0xFF2B2B2B), 2.0};
        o.appBarTitle = TextStyle{argb(0xFF2B2B2B), 22, 800, 0};
        // The indicator is the seed at alpha 0.35: marked here by an invalid colour, filled in per seed.
        o.navIndicator = QColor();
        return makeSpec(u"cartoon"_s, u"卡通"_s, u"粗线条、硬阴影，好玩"_s, 0xFFFFF6D8, 16, o,
                        colorsOf(0xFF2F63D6, 0xFF2E9A5C, 0xFF2B2B2B, 0xFFE2554F, 0xFFF0A020, 0xFF6A6A6A, 0xFFE9DFC8,
                                 0xFFFFFFFF, 0xFF2B2B2B, 0xFFFFF6D8, 18, false),
                        ThemeBackground::none);
    }();
    return spec;
}

const AppThemeSpec& sakuraSpec() {
    static const AppThemeSpec spec = [] {
        ThemeOptions o;
        o.titleWeight = 600;
        o.transparentScaffold = true;
        return makeSpec(
            u"sakura"_s, u"樱花"_s, u"粉白、柔软"_s, 0xFFFFF5F8, 16, o,
            colorsOf(0xFF7A4FD6, 0xFF3C9D6E, 0xFF3A2E3B, 0xFFD9506A, 0xFFDD9A2E, 0xFF8C7A8E, 0xFFF2DDE6, 0xF2FFFFFF,
                     0xFFF2DDE6, 0xCCFFF5F8, 20, false),
            ThemeBackground::gradient,
            LinearGradientSpec{QPointF(0, 0), QPointF(0, 1), {argb(0xFFFFEEF3), argb(0xFFFFF7F9), argb(0xFFF7EEFF)}});
    }();
    return spec;
}

// Replaces the alpha outright, unlike the multiplying alpha helper in the style-sheet builder.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

void paintGradient(QPainter& p, const QRectF& area, const LinearGradientSpec& spec) {
    // The spec's start and end are fractions of the area, so (0,0) to (1,1) runs from the top-left
    // corner to the bottom-right corner of whatever rectangle is passed.
    QLinearGradient g(area.left() + spec.start.x() * area.width(), area.top() + spec.start.y() * area.height(),
                      area.left() + spec.end.x() * area.width(), area.top() + spec.end.y() * area.height());
    const auto n = spec.colors.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Stops are spaced evenly at i / (n - 1): three colours land at 0, 0.5 and 1. A single
        // colour is placed at 0 to avoid dividing by zero.
        g.setColorAt(n == 1 ? 0.0 : double(i) / double(n - 1), spec.colors[i]);
    }
    p.fillRect(area, g);
}

} // namespace

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    // A t that is not a number snaps to the end colour, matching the NaN handling in both lerp
    // methods.
    if (std::isnan(t)) {
        return b;
    }
    return QColor::fromRgbF(float(mix(a.redF(), b.redF(), t)), float(mix(a.greenF(), b.greenF(), t)),
                            float(mix(a.blueF(), b.blueF(), t)), float(mix(a.alphaF(), b.alphaF(), t)));
}

TavrinColors TavrinColors::lerp(const std::optional<TavrinColors>& other, double t) const {
    if (!other) {
        // With no other value there is nothing to blend, so the result is this value unchanged for
        // any t.
        return *this;
    }
    const TavrinColors& o = *other;
    TavrinColors r;
    r.accent = lerpColor(accent, o.accent, t);
    r.income = lerpColor(income, o.income, t);
    r.ink = lerpColor(ink, o.ink, t);
    r.danger = lerpColor(danger, o.danger, t);
    r.warning = lerpColor(warning, o.warning, t);
    r.muted = lerpColor(muted, o.muted, t);
    r.hairline = lerpColor(hairline, o.hairline, t);
    r.cardFill = lerpColor(cardFill, o.cardFill, t);
    r.cardBorder = lerpColor(cardBorder, o.cardBorder, t);
    r.barFill = lerpColor(barFill, o.barFill, t);
    r.radius = std::isnan(t) ? o.radius : mix(radius, o.radius, t);
    // A bool cannot be blended, so glass flips to other's value at the halfway point.
    r.glass = (std::isnan(t) || t >= 0.5) ? o.glass : glass;
    return r;
}

TavrinColors TavrinColors::of(const QWidget* widget) {
    if (const ThemeScope* scope = ThemeScope::of(widget)) {
        return scope->theme().colors;
    }
    return glassSpec().colors;
}

ColorScheme schemeFromSeed(const QColor& seedIn) {
    QColor seed = seedIn;
    // The seed is forced opaque so that no derived role inherits its transparency.
    seed.setAlpha(255);
    ColorScheme s;
    s.primary = seed;
    s.onPrimary = onColor(seed);
    // Containers are light tones (lightness 0.90) and the on-colours dark tones (0.12) of the same
    // hue, which keeps text on a container readable for any seed.
    s.primaryContainer = tone(seed, 0.75, 0.90);
    s.onPrimaryContainer = tone(seed, 0.80, 0.12);
    s.secondary = tone(seed, 0.16, 0.40);
    s.onSecondary = argb(0xFFFFFFFF);
    s.secondaryContainer = tone(seed, 0.30, 0.90);
    s.onSecondaryContainer = tone(seed, 0.30, 0.12);
    // The tertiary role is the only one that moves off the seed's hue, rotated 60 degrees.
    s.tertiary = tone(seed, 0.25, 0.40, 60);
    s.surface = tone(seed, 0.10, 0.985);
    s.onSurface = tone(seed, 0.08, 0.11);
    s.surfaceVariant = tone(seed, 0.12, 0.90);
    s.onSurfaceVariant = tone(seed, 0.08, 0.30);
    s.outline = tone(seed, 0.06, 0.47);
    s.outlineVariant = tone(seed, 0.08, 0.80);
    s.error = argb(0xFFBA1A1A);
    s.onError = argb(0xFFFFFFFF);
    s.inverseSurface = tone(seed, 0.08, 0.19);
    s.inverseOnSurface = tone(seed, 0.10, 0.95);
    return s;
}

int fontWeightFor(int titleWeight) {
    // Rounds to the nearest hundred within 100..900: 650 becomes 6.5, lround gives 7 and the
    // result is 700; 30 rounds to 0, which is clamped to 1 and gives 100.
    const int n = std::clamp(int(std::lround(titleWeight / 100.0)), 1, 9);
    return n * 100;
}

TextTheme textTheme(const QColor& ink, const QColor& muted, int titleWeight) {
    const int w = fontWeightFor(titleWeight);
    TextTheme t;
    t.headlineLarge = TextStyle{ink, 28, w, 0};
    t.headlineSmall = TextStyle{ink, 22, w, 0};
    t.titleLarge = TextStyle{ink, 20, w, 0};
    t.titleMedium = TextStyle{ink, 16, w, 0};
    t.labelLarge = TextStyle{ink, 14, w, 0};
    t.bodyMedium = TextStyle{ink, 14, 400, 1.45};
    t.bodySmall = TextStyle{muted, 12, 400, 0};
    return t;
}

BuiltTheme AppThemeSpec::theme(const QColor& seedIn) const {
    QColor seed = seedIn;
    seed.setAlpha(255);
    BuiltTheme t;
    t.id = id;
    t.seed = seed;
    // The generic scheme is made first and then partly overwritten, so the spec's surface, ink and
    // hairline win over the seed-derived tones, and primary is set back to the opaque seed.
    t.scheme = schemeFromSeed(seed);
    t.scheme.surface = surface;
    t.scheme.onSurface = colors.ink;
    t.scheme.primary = seed;
    t.scheme.outlineVariant = colors.hairline;
    t.colors = colors;
    t.text = textTheme(colors.ink, colors.muted, options.titleWeight);
    t.options = options;
    t.controlRadius = controlRadius;
    // A transparent page background lets the backdrop painted behind the pages show through.
    t.pageBackground = options.transparentScaffold ? QColor(Qt::transparent) : surface;
    t.canvas = surface;
    // An invalid stored colour stands for seed at alpha 0.35 (the cartoon spec); a valid one is
    // used as given; with no option at all the indicator is the seed at alpha 0.14.
    if (options.navIndicator) {
        // The cartoon theme's indicator is the seed at alpha 0.35.
        t.navIndicator = options.navIndicator->isValid() ? *options.navIndicator : withAlpha(seed, 0.35);
    } else {
        t.navIndicator = withAlpha(seed, 0.14);
    }
    t.appBarTitle =
        options.appBarTitle ? *options.appBarTitle : TextStyle{colors.ink, 20, fontWeightFor(options.titleWeight), 0};
    t.cardSide = options.cardSide ? *options.cardSide : BorderSide{colors.cardBorder, 0.6};
    // Palette and style sheet come last because both read the fields filled in above.
    t.palette = buildPalette(t);
    t.styleSheet = buildStyleSheet(t);
    return t;
}

BuiltTheme BuiltTheme::lerp(const BuiltTheme& other, double t) const {
    // Past the midpoint (or for NaN) the values that cannot be blended come from other.
    const bool late = std::isnan(t) || t >= 0.5;
    // Starting from a copy of the nearer side carries over the id, options, weights and line
    // heights, which are never interpolated; every blendable field is overwritten below.
    BuiltTheme r = late ? other : *this;
    auto c = [&](const QColor& a, const QColor& b) { return lerpColor(a, b, t); };
    auto style = [&](const TextStyle& a, const TextStyle& b) {
        TextStyle s = late ? b : a;
        s.color = c(a.color, b.color);
        // A NaN t is treated as 1 here, since mix would otherwise turn the size into NaN.
        s.size = mix(a.size, b.size, std::isnan(t) ? 1.0 : t);
        return s;
    };
    r.seed = c(seed, other.seed);
    const ColorScheme &a = scheme, &b = other.scheme;
    r.scheme = ColorScheme{c(a.primary, b.primary),
                           c(a.onPrimary, b.onPrimary),
                           c(a.primaryContainer, b.primaryContainer),
                           c(a.onPrimaryContainer, b.onPrimaryContainer),
                           c(a.secondary, b.secondary),
                           c(a.onSecondary, b.onSecondary),
                           c(a.secondaryContainer, b.secondaryContainer),
                           c(a.onSecondaryContainer, b.onSecondaryContainer),
                           c(a.tertiary, b.tertiary),
                           c(a.surface, b.surface),
                           c(a.onSurface, b.onSurface),
                           c(a.surfaceVariant, b.surfaceVariant),
                           c(a.onSurfaceVariant, b.onSurfaceVariant),
                           c(a.outline, b.outline),
                           c(a.outlineVariant, b.outlineVariant),
                           c(a.error, b.error),
                           c(a.onError, b.onError),
                           c(a.inverseSurface, b.inverseSurface),
                           c(a.inverseOnSurface, b.inverseOnSurface)};
    r.colors = colors.lerp(other.colors, t);
    r.text.headlineLarge = style(text.headlineLarge, other.text.headlineLarge);
    r.text.headlineSmall = style(text.headlineSmall, other.text.headlineSmall);
    r.text.titleLarge = style(text.titleLarge, other.text.titleLarge);
    r.text.titleMedium = style(text.titleMedium, other.text.titleMedium);
    r.text.labelLarge = style(text.labelLarge, other.text.labelLarge);
    r.text.bodyMedium = style(text.bodyMedium, other.text.bodyMedium);
    r.text.bodySmall = style(text.bodySmall, other.text.bodySmall);
    r.controlRadius = mix(controlRadius, other.controlRadius, std::isnan(t) ? 1.0 : t);
    r.pageBackground = c(pageBackground, other.pageBackground);
    r.canvas = c(canvas, other.canvas);
    r.navIndicator = c(navIndicator, other.navIndicator);
    r.appBarTitle = style(appBarTitle, other.appBarTitle);
    r.cardSide = BorderSide{c(cardSide.color, other.cardSide.color),
                            mix(cardSide.width, other.cardSide.width, std::isnan(t) ? 1.0 : t)};
    // The copied palette and sheet belong to one end theme, so both are rebuilt from the blended
    // fields.
    r.palette = buildPalette(r);
    r.styleSheet = buildStyleSheet(r);
    return r;
}

QPixmap AppThemeSpec::background(QSize size, const QColor& seedIn, qreal dpr) const {
    // Specs with ThemeBackground::none, and empty sizes, give a null pixmap.
    if (!hasBackground() || size.isEmpty()) {
        return {};
    }
    QColor seed = seedIn;
    seed.setAlpha(255);
    // The image is sized in device pixels: 400x300 logical at a ratio of 1.5 gives a 600x450
    // image.
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(surface);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling by the ratio lets every shape below be drawn in logical coordinates.
        p.scale(dpr, dpr);
        const QRectF area(QPointF(0, 0), QSizeF(size));
        if (backgroundKind == ThemeBackground::gradient) {
            paintGradient(p, area, gradient);
        } else {
            paintGradient(p, area,
                          LinearGradientSpec{QPointF(0, 0), QPointF(1, 1), {argb(0xFFF7F8FB), argb(0xFFEEF2F7)}});
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(seed, 0.28));
            // The first disc, in the seed's colour, sits partly off the top-left corner.
            p.drawEllipse(QRectF(-80, -120, 360, 360));
            p.setBrush(withAlpha(argb(0xFF7CC6F5), 0.3));
            // The left edge is width - 240, so this 380-wide disc overhangs the right edge by 140
            // logical pixels.
            p.drawEllipse(QRectF(area.width() + 140 - 380, 260, 380, 380));
            p.setBrush(withAlpha(argb(0xFFF6C1D6), 0.3));
            // The top is height - 180, so this 340-high disc overhangs the bottom edge by 160
            // logical pixels.
            p.drawEllipse(QRectF(40, area.height() + 160 - 340, 340, 340));
        }
    }
    // Blurring happens after the painter's scope has closed, so painting on the image has ended
    // before it is replaced. The radius is scaled by the ratio to look the same at any density.
    if (backgroundKind == ThemeBackground::glassBackdrop) {
        image = gaussianBlur(image, 60 * dpr);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Setting the ratio makes the pixmap report its logical size again, so it draws at the size
    // that was asked for.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

const QList<const AppThemeSpec*>& appThemes() {
    // The list order is the order of the theme cards.
    static const QList<const AppThemeSpec*> themes{&glassSpec(), &inkSpec(), &freshSpec(), &cartoonSpec(),
                                                   &sakuraSpec()};
    return themes;
}

const AppThemeSpec& themeById(const QString& id) {
    // Linear search over the five specs; the comparison is exact and case-sensitive.
    for (const AppThemeSpec* spec : appThemes()) {
        if (spec->id == id) {
            return *spec;
        }
    }
    // An unknown or empty id falls back to glass.
    return glassSpec();
}

QString cssColor(const QColor& c) {
    // Channels and alpha are written as integers 0..255.
    return u"rgba(%1, %2, %3, %4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

} // namespace tavrin
