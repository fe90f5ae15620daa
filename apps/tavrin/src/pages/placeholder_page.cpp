#include "tavrin/pages/placeholder_page.h"

#include "tavrin/widgets/header_bar.h"

namespace tavrin {

PlaceholderPage::PlaceholderPage(AppState& state, const QString& title, bool pushed, QWidget* parent)
    : Page(state, parent), m_title(title) {
    addHeader(title, pushed);
    pageLayout()->addStretch(1);
}

} // namespace tavrin
