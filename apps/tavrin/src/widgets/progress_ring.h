#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace tavrin {

// A small indeterminate progress indicator: a turning arc of the given stroke in the theme's primary colour (or
// the colour set). It turns only while visible.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int size = 18, double stroke = 2, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    double m_stroke;
    QColor m_color;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace tavrin
