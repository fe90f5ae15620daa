#pragma once

#include "tavrin/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

namespace tavrin {

// One line of a short list: an optional leading widget, the title with an optional subtitle below (both elided,
// plain text), an optional trailing widget or text, an optional chevron. Emits clicked on a tap and runs the long-
// press action on a long press or a right click (see LongPress).
class ListRow : public QWidget {
    Q_OBJECT
public:
    explicit ListRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const { return m_title->text(); }
    QString subtitle() const { return m_subtitle->text(); }
    ElidedLabel* titleLabel() const noexcept { return m_title; }
    ElidedLabel* subtitleLabel() const noexcept { return m_subtitle; }

    void setLeading(QWidget* widget);
    // A leading icon (24 px).
    void setLeadingIcon(const QIcon& icon);
    void setTrailing(QWidget* widget);
    // A trailing text ("trailingText", plain), optionally coloured.
    QLabel* setTrailingText(const QString& text, const QColor& color = QColor());
    void setChevron(bool shown);
    void setLongPress(std::function<void()> action);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QHBoxLayout* m_row;
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
    QLabel* m_chevron = nullptr;
    ElidedLabel* m_title;
    ElidedLabel* m_subtitle;
    bool m_pressed = false;
    bool m_hover = false;
};

} // namespace tavrin
