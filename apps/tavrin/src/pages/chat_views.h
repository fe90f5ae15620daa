#pragma once

#include "query_dsl/query_result.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace tavrin {

// The user's message: a bubble at the right, tinted with the theme's primary colour, at most four fifths of the
// row wide. The text is plain and selectable.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    explicit ChatBubble(const QString& text, QWidget* parent = nullptr);

    QLabel* label() const noexcept { return m_label; }
    QString text() const { return m_label->text(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The bubble's rectangle in a row of the width.
    QRect bubbleRect(int width) const;

    QLabel* m_label;
};

// An answer to a ledger question: a card with the range, the rows (or "没有匹配的交易"), the comparison rows and
// the evidence line, and the meta line under it.
class QueryCard : public QWidget {
    Q_OBJECT
public:
    QueryCard(const QueryResult& result, const QString& meta, QWidget* parent = nullptr);
};

// The plain-text label of a message row ("msgText", "msgMeta", ...), wrapped and selectable.
QLabel* messageLabel(const QString& text, const char* objectName, bool small, QWidget* parent = nullptr);

} // namespace tavrin

namespace tavrin {

// A row that reacts to a click (the conversation's title: avatar, name and edit mark).
class TapArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tavrin
