#pragma once

#include <QString>
#include <QWidget>

namespace tavrin {

// Plain text (never rich text) wrapped to the width and drawn with a line height of the font's size times a
// factor, each line aligned as asked. QLabel cannot space lines without rich text, and outside text must never be
// read as markup.
class SpacedText : public QWidget {
    Q_OBJECT
public:
    explicit SpacedText(const QString& text = {}, double lineHeight = 1.8, Qt::Alignment alignment = Qt::AlignHCenter,
                        QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const noexcept { return m_text; }
    void setTextColor(const QColor& color);
    const QColor& textColor() const noexcept { return m_color; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out at the width; the lines' heights are the line height. Returns the total height.
    int layOut(int width, const std::function<void(const QString& line, int y, int lineHeight)>& visit) const;

    QString m_text;
    double m_lineHeight;
    Qt::Alignment m_alignment;
    QColor m_color;
};

// A small circular progress indicator: an arc that turns while the widget is visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 18, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    int m_timer = 0;
    QColor m_color;
};

} // namespace tavrin
