#pragma once

#include "tavrin/app_state.h"

#include <QObject>
#include <QWidget>

#include <functional>

namespace tavrin {

// Hands the one state down the tree of views: the root window's scope holds it, and of() finds it from any widget
// below and connects the widget's refresh to changed(). A widget's refresh is queued and coalesced: it runs once
// per event-loop turn, however many announcements came, so no widget is rebuilt inside its own click handler.
class AppScope : public QObject {
    Q_OBJECT
public:
    // Installs the scope on root (the root window); the scope is a child of it and lives as long as it.
    AppScope(AppState& state, QWidget* root);

    AppState& state() const noexcept { return m_state; }

    // The state of the nearest scope above the widget (the widget itself included). Asking below no scope is a
    // programming error: StateError.
    static AppState& of(QWidget* widget);
    // As of(), and refresh runs (queued, at most once per event-loop turn) after every announcement, for as long as
    // the widget lives.
    static AppState& of(QWidget* widget, std::function<void()> refresh);

private:
    static AppScope* find(QWidget* widget);

    AppState& m_state;
};

} // namespace tavrin
