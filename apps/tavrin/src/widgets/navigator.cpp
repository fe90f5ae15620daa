/*
 * Keeps pages on a QStackedWidget used as a stack: index 0 is the root and the last index is the
 * visible top. push appends and shows a page. pop removes the last page, marks a Page as closed
 * and defers its deletion. Escape, the Back key and the mouse Back button all call pop.
 */
#include "tavrin/widgets/navigator.h"

#include "tavrin/widgets/ancestors.h"
#include "tavrin/widgets/page.h"

#include <QKeyEvent>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

namespace tavrin {

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
    setObjectName(u"navigator"_s);
    // Esc and Back reach keyPressEvent from any page widget that does not use them (no shortcut: a shortcut would
    // also fire while a sheet of the window has the keyboard).
}

void Navigator::setRoot(QWidget* root) {
    // The old root is removed and deleted later; pushed pages stay above the new one.
    if (count() > 0) {
        QWidget* old = widget(0);
        removeWidget(old);
        old->deleteLater();
    }
    insertWidget(0, root);
    // Shows the top of the stack, which is the new root only when nothing is pushed.
    setCurrentIndex(count() - 1);
}

void Navigator::push(QWidget* page) {
    addWidget(page);
    setCurrentWidget(page);
    page->setFocus();
    emit pushed(page);
}

void Navigator::pop() {
    if (count() <= 1) {
        return;
    }
    QWidget* page = widget(count() - 1);
    // Widgets that are not a Page are popped without the closed notice.
    if (auto* p = qobject_cast<Page*>(page)) {
        p->markClosed();
    }
    removeWidget(page);
    page->hide();
    // deleteLater defers deletion to the event loop, so a pop started from the page's own handler
    // does not destroy it mid-call.
    page->deleteLater();
    setCurrentIndex(count() - 1);
    emit popped();
}

void Navigator::popToRoot() {
    // Each pop removes one page, and pop never removes the root, so the loop ends at count 1.
    while (count() > 1) {
        pop();
    }
}

int Navigator::depth() const {
    // An empty navigator with no root still reports 0.
    return std::max(0, count() - 1);
}

QWidget* Navigator::top() const {
    return currentWidget();
}

Navigator* Navigator::of(const QWidget* widget) {
    return findInAncestors<Navigator>(widget);
}

void Navigator::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        pop();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

void Navigator::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        pop();
        return;
    }
    QStackedWidget::mouseReleaseEvent(event);
}

} // namespace tavrin
