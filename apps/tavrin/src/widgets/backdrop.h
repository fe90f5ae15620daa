#pragma once

#include "tavrin/widgets/theme.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QWidget>

namespace tavrin {

// The rendered backgrounds of the window, kept per (theme, seed, size, pixel ratio): the backdrop is blurred once
// per key, never per paint. Also the frosted slices behind the navigation bar (the backdrop under the bar, blurred
// again with sigma 18). A child of the root window; Frosted and the root find it from any widget.
class BackdropCache : public QObject {
    Q_OBJECT
public:
    static constexpr double kFrostSigma = 18;
    // Keys kept: the current and the previous theme, for a few sizes.
    static constexpr int kMaxEntries = 8;

    explicit BackdropCache(QObject* parent = nullptr);

    // The spec's background for that size (null for a theme without one).
    QPixmap background(const AppThemeSpec& spec, const QColor& seed, QSize size, qreal dpr);
    // The blurred backdrop under region (window coordinates), the region's size.
    QPixmap frosted(const AppThemeSpec& spec, const QColor& seed, QSize windowSize, QRect region, qreal dpr);
    // How many pixmaps were rendered (tests check that repaints reuse them).
    int renderCount() const noexcept { return m_renders; }

    static BackdropCache* of(const QWidget* widget);

private:
    QHash<QString, QPixmap> m_pixmaps;
    QStringList m_order;
    int m_renders = 0;

    QPixmap remember(const QString& key, QPixmap pixmap);
};

// Wraps the navigation bar: under the glass theme it draws the blurred backdrop behind its bounds and then the
// child over it; under the others it is the child alone.
class Frosted : public QWidget {
    Q_OBJECT
public:
    explicit Frosted(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const noexcept { return m_child; }
    // Whether the blur is drawn under the theme in force.
    bool blurring() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_child;
};

} // namespace tavrin
