/*
 * Turns the own icon names into SVG snippets that use 'C' as a colour placeholder. svg swaps in a
 * real colour and wraps the shapes in a 24 by 24 document, pixmap renders that document with
 * QSvgRenderer, and icon bundles pixmaps at 1x and 2x. Material glyphs take a second path: the
 * font family is resolved once and each glyph is drawn as one centred character.
 */
#include "tavrin/widgets/icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The home and chat icons are one outline, stroked for the plain form and also filled for the chosen one.
const char16_t kHomePath[] = u"M4 10.5 12 4l8 6.5V20a1 1 0 0 1-1 1h-4.5v-6h-5v6H5a1 1 0 0 1-1-1z";
const char16_t kChatPath[] = u"M5 4h14a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H9.5L5 21.5V18a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z";

// Builds a single path element. The plain form only strokes the outline in 'C', while the filled
// form also fills it in 'C'.
QString roundedPath(const char16_t* d, bool filled) {
    return u"<path d='"_s + QString::fromUtf16(d) + u"' fill='"_s + (filled ? u"C"_s : u"none"_s) +
           u"' stroke='C' stroke-width='1.8' stroke-linejoin='round'/>"_s;
}

// Stroked outline shapes use "C" for the colour; the filled forms of the navigation icons knock their inner marks
// out with the even-odd rule so they read on any bar colour.
QString body(Icons::Name name) {
    // Every enumerator has a case; the empty string after the switch is returned only for a value
    // outside the enum, and it gives an SVG with nothing in it.
    switch (name) {
    case Icons::home:
        return roundedPath(kHomePath, false);
    case Icons::homeFilled:
        return roundedPath(kHomePath, true);
    case Icons::inbox:
        return u"<rect x='4' y='4' width='16' height='16' rx='2.5' fill='none' stroke='C' stroke-width='1.8'/>"
               "<path d='M4 13.5h4.5a3.5 3.5 0 0 0 7 0H20' fill='none' stroke='C' stroke-width='1.8' "
               "stroke-linejoin='round'/>"_s;
    case Icons::inboxFilled:
        return u"<path d='M6.5 3.1h11a3.4 3.4 0 0 1 3.4 3.4v11a3.4 3.4 0 0 1-3.4 3.4h-11a3.4 3.4 0 0 1-3.4-3.4v-11"
               "a3.4 3.4 0 0 1 3.4-3.4z M4.9 14.4v3.1a1.6 1.6 0 0 0 1.6 1.6h11a1.6 1.6 0 0 0 1.6-1.6v-3.1h-3.4"
               "a3.7 3.7 0 0 1-7.4 0z' fill='C' fill-rule='evenodd'/>"_s;
    case Icons::chat:
        return roundedPath(kChatPath, false);
    case Icons::chatFilled:
        return roundedPath(kChatPath, true);
    case Icons::receipt:
        return u"<path d='M6 2.8h12v18.4l-2-1.4-2 1.4-2-1.4-2 1.4-2-1.4-2 1.4z' fill='none' stroke='C' "
               "stroke-width='1.8' stroke-linejoin='round'/><path d='M9 8h6M9 12h6M9 16h4' stroke='C' "
               "stroke-width='1.6' stroke-linecap='round'/>"_s;
    case Icons::receiptFilled:
        return u"<path d='M5.1 1.9h13.8v21l-2.9-2-2 1.4-2-1.4-2 1.4-2-1.4-2.9 2z M9 7.2h6v1.6H9z M9 11.2h6v1.6H9z "
               "M9 15.2h4v1.6H9z' fill='C' fill-rule='evenodd'/>"_s;
    case Icons::more:
        return u"<circle cx='5.5' cy='12' r='2' fill='C'/><circle cx='12' cy='12' r='2' fill='C'/>"
               "<circle cx='18.5' cy='12' r='2' fill='C'/>"_s;
    case Icons::back: // an arrow with a shaft, so it never reads as a "previous" chevron
        return u"<path d='M19.5 12H5M11 5.5 4.5 12l6.5 6.5' fill='none' stroke='C' stroke-width='2' "
               "stroke-linecap='round' stroke-linejoin='round'/>"_s;
    case Icons::add:
        return u"<path d='M12 5v14M5 12h14' stroke='C' stroke-width='2' stroke-linecap='round'/>"_s;
    case Icons::close:
        return u"<path d='M6 6l12 12M18 6L6 18' stroke='C' stroke-width='2' stroke-linecap='round'/>"_s;
    case Icons::check:
        return u"<path d='M5 12.5l4.5 4.5L19 7.5' fill='none' stroke='C' stroke-width='2' stroke-linecap='round' "
               "stroke-linejoin='round'/>"_s;
    case Icons::chevronRight:
        return u"<path d='M9 5l7 7-7 7' fill='none' stroke='C' stroke-width='2' stroke-linecap='round' "
               "stroke-linejoin='round'/>"_s;
    }
    return {};
}

} // namespace

QString Icons::svg(Name name, const QColor& color) {
    QString shapes = body(name);
    // HexRgb drops alpha, so the alpha goes into the group's opacity instead. For rgba(255, 0, 0,
    // 128), each 'C' becomes '#ff0000' and the opacity is about 0.502.
    shapes.replace(u"'C'"_s, u"'"_s + color.name(QColor::HexRgb) + u"'"_s);
    return u"<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' width='24' height='24'><g opacity='"_s +
           QString::number(color.alphaF()) + u"'>"_s + shapes + u"</g></svg>"_s;
}

QPixmap Icons::pixmap(Name name, const QColor& color, int size, qreal dpr) {
    // The pixmap is sized in device pixels: size 24 at ratio 2.0 gives 48 by 48, and the SVG is
    // rendered across all of it.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg(name, color).toUtf8());
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
    p.end();
    // The ratio is set only after drawing, so the pixmap reports a logical size of 24 while
    // keeping its 48 device pixels.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QIcon Icons::icon(Name name, const QColor& color, int size) {
    QIcon icon;
    // Adding both densities lets QIcon pick the sharper pixmap for the screen it is drawn on.
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}

QString Icons::materialFamily() {
    // The lambda runs only on the first call, and its result, even an empty one, is kept for the
    // rest of the run.
    static const QString family = [] {
        const QString installed = u"Material Icons"_s;
        // A family already known to the font database is used as it is; only otherwise is the
        // fixed font file loaded.
        if (QFontDatabase::families().contains(installed)) {
            return installed;
        }
        const int id = QFontDatabase::addApplicationFont(
            u"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"_s);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QPixmap Icons::materialPixmap(char16_t glyph, const QColor& color, int size, qreal dpr) {
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.fill(Qt::transparent);
    // Here the ratio is set before painting, so the painter works in logical pixels and the text
    // rectangle is simply size by size.
    pixmap.setDevicePixelRatio(dpr);
    const QString family = materialFamily();
    if (family.isEmpty()) {
        // Without the font, the transparent pixmap is returned as it is.
        return pixmap;
    }
    QFont font(family);
    // The glyph's pixel size equals the icon size, so one glyph fills the square.
    font.setPixelSize(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph)));
    return pixmap;
}

QIcon Icons::material(char16_t glyph, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(materialPixmap(glyph, color, size, 1.0));
    icon.addPixmap(materialPixmap(glyph, color, size, 2.0));
    return icon;
}

} // namespace tavrin
