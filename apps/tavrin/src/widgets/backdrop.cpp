/*
 * Renders and caches themed window backgrounds and blurred slices of them, and paints those slices
 * behind Frosted widgets. Frosted::paintEvent finds the cache and theme scope above itself,
 * chooses spec and seed, and asks frosted() for its own rectangle in window coordinates. frosted()
 * takes the full background from background(), cuts out the region in device pixels, blurs it and
 * stores the result. Both kinds share one keyed map with oldest-stored eviction.
 */
#include "tavrin/widgets/backdrop.h"

#include "tavrin/widgets/ancestors.h"
#include "tavrin/widgets/blur.h"
#include "tavrin/widgets/theme_scope.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

QString keyOf(const AppThemeSpec& spec, const QColor& seed, QSize size, qreal dpr) {
    // The key joins the theme id, the seed as ARGB hex, the size and the device pixel ratio, so a
    // change in any of them renders a new pixmap.
    return u"%1|%2|%3x%4|%5"_s.arg(spec.id, seed.name(QColor::HexArgb)).arg(size.width()).arg(size.height()).arg(dpr);
}

} // namespace

BackdropCache::BackdropCache(QObject* parent) : QObject(parent) {
    setObjectName(u"backdropCache"_s);
}

QPixmap BackdropCache::remember(const QString& key, QPixmap pixmap) {
    m_pixmaps.insert(key, pixmap);
    // The order list holds each key once, newest last, and beyond kMaxEntries the oldest are
    // dropped first. A cache hit does not move its key, so eviction follows storing order, not
    // use.
    m_order.removeAll(key);
    m_order.append(key);
    while (m_order.size() > kMaxEntries) {
        m_pixmaps.remove(m_order.takeFirst());
    }
    // Counts every stored render; cache hits do not add to it.
    ++m_renders;
    return pixmap;
}

QPixmap BackdropCache::background(const AppThemeSpec& spec, const QColor& seed, QSize size, qreal dpr) {
    // No background or an empty size gives a null pixmap, and nothing is cached.
    if (!spec.hasBackground() || size.isEmpty()) {
        return {};
    }
    const QString key = u"bg|"_s + keyOf(spec, seed, size, dpr);
    if (auto it = m_pixmaps.constFind(key); it != m_pixmaps.constEnd()) {
        return *it;
    }
    return remember(key, spec.background(size, seed, dpr));
}

QPixmap BackdropCache::frosted(const AppThemeSpec& spec, const QColor& seed, QSize windowSize, QRect region,
                               qreal dpr) {
    if (!spec.hasBackground() || region.isEmpty()) {
        return {};
    }
    const QString key =
        u"frost|%1,%2,%3,%4|"_s.arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height()) +
        keyOf(spec, seed, windowSize, dpr);
    if (auto it = m_pixmaps.constFind(key); it != m_pixmaps.constEnd()) {
        return *it;
    }
    const QPixmap full = background(spec, seed, windowSize, dpr);
    // The region is in logical pixels while the background is in device pixels. At a ratio of 2, a
    // 100x40 region at (10,20) becomes 200x80 at (20,40), and the blur radius is scaled the same
    // way.
    const QRect pixels(QPoint(int(region.x() * dpr), int(region.y() * dpr)), (QSizeF(region.size()) * dpr).toSize());
    QImage slice = full.toImage().copy(pixels);
    QPixmap blurred = QPixmap::fromImage(gaussianBlur(slice, kFrostSigma * dpr));
    // Setting the ratio back makes the slice draw at its logical size.
    blurred.setDevicePixelRatio(dpr);
    return remember(key, blurred);
}

BackdropCache* BackdropCache::of(const QWidget* widget) {
    return findInAncestors<BackdropCache>(widget);
}

Frosted::Frosted(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
    setObjectName(u"frosted"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

bool Frosted::blurring() const {
    return TavrinColors::of(this).glass;
}

void Frosted::paintEvent(QPaintEvent*) {
    if (!blurring()) {
        return;
    }
    BackdropCache* cache = BackdropCache::of(this);
    const ThemeScope* scope = ThemeScope::of(this);
    if (!cache || !scope || !window()) {
        return;
    }
    // The theme on the glass flag's side of an animation, with its own seed (never an in-between one, which would
    // render a new slice on every step).
    const bool targetSide = scope->theme().colors.glass == scope->spec().colors.glass;
    const AppThemeSpec& spec = targetSide ? scope->spec() : scope->previousSpec();
    const QColor seed = targetSide ? scope->target().seed : scope->previous().seed;
    // The widget's own rectangle in window coordinates, matching the area of the full background
    // that lies behind it.
    const QRect region(mapTo(window(), QPoint(0, 0)), size());
    const QPixmap slice = cache->frosted(spec, seed, window()->size(), region, devicePixelRatioF());
    QPainter p(this);
    p.drawPixmap(0, 0, slice);
}

} // namespace tavrin
