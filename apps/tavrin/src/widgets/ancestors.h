#pragma once

#include <QObject>
#include <QWidget>

namespace tavrin {

// The nearest object of type T that is the widget itself or a direct child of it or of one of its parents. The
// shell's services (state scope, theme scope, navigator, snack host, file dialogs) are found this way from any
// page, sheet or dialog parented into the window.
template <typename T> T* findInAncestors(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* self = qobject_cast<T*>(const_cast<QWidget*>(w))) {
            return self;
        }
        if (auto* child = w->findChild<T*>(QString(), Qt::FindDirectChildrenOnly)) {
            return child;
        }
    }
    return nullptr;
}

} // namespace tavrin
