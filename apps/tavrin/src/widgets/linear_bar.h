#pragma once

#include <QColor>
#include <QWidget>

namespace tavrin {

// A thin painted progress bar with its own colours (QProgressBar ignores the palette under native styles). The
// fraction is clamped to 0..1 when drawn; the value set is kept as given.
class LinearBar : public QWidget {
    Q_OBJECT
public:
    explicit LinearBar(QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const noexcept { return m_fraction; }
    void setColor(const QColor& color);
    // The bar's colour; the theme's primary when none was set.
    QColor color() const;
    void setTrackColor(const QColor& color);
    QColor trackColor() const;
    void setThickness(int pixels);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0;
    QColor m_color;
    QColor m_track;
    int m_thickness = 6;
};

} // namespace tavrin
