/*
 * Builds the page shown for a tab or route with no real page yet: the header with the given title,
 * then a centred note between two stretches.
 */
#include "tavrin/pages/placeholder_page.h"

#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/typo.h"

namespace tavrin {

PlaceholderPage::PlaceholderPage(AppState& state, const QString& title, bool pushed, QWidget* parent)
    : Page(state, parent), m_title(title) {
    addHeader(title, pushed);
    // Stretches of 1 above and 2 below place the note about a third of the way down the free
    // height.
    pageLayout()->addStretch(1);
    QLabel* note = Typo::label(PlaceholderText::comingSoon, TypoRole::bodySmall, this);
    note->setObjectName(QStringLiteral("placeholderNote"));
    note->setAlignment(Qt::AlignCenter);
    pageLayout()->addWidget(note);
    pageLayout()->addStretch(2);
}

} // namespace tavrin
