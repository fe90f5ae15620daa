/*
 * Builds a fixed-height row: an optional back button, a title that stretches, and buttons or
 * widgets appended after it. Colours are read from TavrinColors when painting and again when the
 * ThemeScope found at construction announces a theme change.
 */
#include "tavrin/widgets/header_bar.h"

#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/navigator.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace tavrin {

HeaderBar::HeaderBar(const QString& title, bool backButton, QWidget* parent) : QWidget(parent) {
    setObjectName(u"headerBar"_s);
    setFixedHeight(kHeight);
    m_row = new QHBoxLayout(this);
    // The left margin is 4 pixels with a back button and 16 without one.
    m_row->setContentsMargins(backButton ? 4 : 16, 4, 8, 4);
    m_row->setSpacing(4);
    if (backButton) {
        m_back = new QToolButton(this);
        m_back->setObjectName(u"backButton"_s);
        // The icon pixmap has the ink colour baked in, so it is rebuilt in the themeChanged
        // handler below.
        m_back->setIcon(Icons::icon(Icons::back, TavrinColors::of(this).ink));
        m_back->setIconSize(QSize(24, 24));
        m_back->setToolTip(u"返回"_s);
        // backClicked is emitted before the pop, so its listeners run while this page is still on
        // the navigator.
        connect(m_back, &QToolButton::clicked, this, [this] {
            emit backClicked();
            if (Navigator* nav = Navigator::of(this)) {
                nav->pop();
            }
        });
        m_row->addWidget(m_back);
    }
    m_title = Typo::label(title, TypoRole::appBarTitle, this);
    m_title->setObjectName(u"headerTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_row->addWidget(m_title, 1);
    // The scope is looked up once, here; a bar built where no ThemeScope is found does not follow
    // theme changes.
    if (ThemeScope* scope = ThemeScope::of(this)) {
        connect(scope, &ThemeScope::themeChanged, this, [this] {
            if (m_back) {
                m_back->setIcon(Icons::icon(Icons::back, TavrinColors::of(this).ink));
            }
            update();
        });
    }
}

void HeaderBar::setTitle(const QString& title) {
    m_title->setText(title);
}

QString HeaderBar::title() const {
    return m_title->text();
}

// The title has stretch 1, so buttons added after it are pushed to the end of the row.
QToolButton* HeaderBar::addAction(const QString& objectName, const QIcon& icon, const QString& toolTip) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    m_row->addWidget(button);
    return button;
}

QToolButton* HeaderBar::addTextAction(const QString& objectName, const QString& text) {
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_row->addWidget(button);
    return button;
}

void HeaderBar::addWidget(QWidget* widget) {
    m_row->addWidget(widget);
}

void HeaderBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TavrinColors colors = TavrinColors::of(this);
    // The fill colour is read on every paint, so the update() in the theme handler is enough to
    // repaint in the new theme.
    p.fillRect(rect(), colors.barFill);
}

} // namespace tavrin
