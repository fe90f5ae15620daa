#pragma once

#include <QButtonGroup>
#include <QList>
#include <QToolButton>
#include <QWidget>

namespace tavrin {

// One destination of the navigation bar: the indicator pill, the icon (filled when selected), the label and, on the
// inbox, the badge with the pending-draft count (hidden at 0).
class NavButton : public QToolButton {
    Q_OBJECT
public:
    NavButton(int index, const QString& label, QWidget* parent = nullptr);
    void setBadge(int count);
    int badge() const noexcept { return m_badge; }
    // The badge text shown, empty when hidden.
    QString badgeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index;
    int m_badge = 0;
};

// The row of the five destinations. Height 64, background barFill; choosing one emits tabChosen.
class NavBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    explicit NavBar(QWidget* parent = nullptr);
    void setCurrent(int index);
    int current() const;
    void setBadge(int count);
    NavButton* button(int index) const;

signals:
    void tabChosen(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup m_group;
    QList<NavButton*> m_buttons;
};

} // namespace tavrin
