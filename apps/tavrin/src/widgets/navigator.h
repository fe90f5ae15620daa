#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

namespace tavrin {

// Full-screen pages over the shell: page 0 is the root (the shell), push() shows a new page over it, pop() closes
// the top one (Esc and the Back key do too). A popped page is marked closed at once and deleted later.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    void setRoot(QWidget* root);
    // Takes ownership; the page shows at once.
    void push(QWidget* page);
    // Closes the top page; does nothing on the root.
    void pop();
    // Pops every pushed page.
    void popToRoot();
    // Pushed pages (0 when the root shows).
    int depth() const;
    QWidget* top() const;

    // The navigator above the widget, or the window's.
    static Navigator* of(const QWidget* widget);

signals:
    void pushed(QWidget* page);
    void popped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace tavrin
