#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace tavrin {

// A page's app bar: an optional back button (object name "backButton", pops the navigator), the title at the start
// ("headerTitle", plain text) and action buttons at the end. Background barFill, title in the theme's app bar style.
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    HeaderBar(const QString& title, bool backButton = true, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const noexcept { return m_title; }
    QToolButton* backButton() const noexcept { return m_back; }
    // A tool button at the end of the bar with an icon (see Icons) or a text, found by its object name.
    QToolButton* addAction(const QString& objectName, const QIcon& icon, const QString& toolTip);
    QToolButton* addTextAction(const QString& objectName, const QString& text);
    // Any widget at the end of the bar.
    void addWidget(QWidget* widget);

signals:
    void backClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
    QToolButton* m_back = nullptr;
    QLabel* m_title;
};

} // namespace tavrin
