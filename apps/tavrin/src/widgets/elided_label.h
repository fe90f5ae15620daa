#pragma once

#include <QString>
#include <QWidget>

namespace tavrin {

// A one-line label that ends its text with "…" when it does not fit (QLabel cannot). Always plain text.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const noexcept { return m_text; }
    // The text as drawn at the current width.
    QString elidedText() const;
    bool isElided() const { return elidedText() != m_text; }
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace tavrin
