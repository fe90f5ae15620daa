#pragma once

#include <QFrame>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrin {

// A card of the theme: cardFill, corners of TavrinColors.radius, the theme's card border (cartoon: 2 wide,
// FF2B2B2B, inside the edge). Lay content out in column().
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, QMargins padding = QMargins(16, 14, 16, 14));
    QVBoxLayout* column() const noexcept { return m_column; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
};

// A hairline divider, 0.6 wide, no extra space.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tavrin
