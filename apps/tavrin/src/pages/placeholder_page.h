#pragma once

#include "tavrin/widgets/page.h"

namespace tavrin {

namespace PlaceholderText {
inline const QString comingSoon = QStringLiteral("这一页还在路上");
} // namespace PlaceholderText

// A page not built yet: its header with the page's name, and nothing else.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(AppState& state, const QString& title, bool pushed, QWidget* parent = nullptr);
    const QString& title() const noexcept { return m_title; }

private:
    QString m_title;
};

} // namespace tavrin
