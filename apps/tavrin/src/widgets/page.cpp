/*
 * Base for pages that rebuild their contents from AppState. The constructor, every state change
 * and each theme settle call scheduleRefresh, which folds any number of calls into one zero-delay
 * refresh that runs only while the page is visible. A hidden page stays dirty and refreshes on its
 * next show. runRefresh stops once markClosed has run, counts refreshes and failures, and emits
 * refreshed either way. The layout helpers create one vertical layout on demand, put a header on
 * top and a scrolling column below it, and clearRows empties a column while keeping the scroll
 * position.
 */
#include "tavrin/widgets/page.h"

#include "tavrin/widgets/file_dialogs.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/navigator.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/theme_scope.h"

#include <QDebug>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace tavrin {

Page::Page(AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setAttribute(Qt::WA_StyledBackground);
    connect(&m_state, &AppState::changed, this, &Page::scheduleRefresh);
    // The first fill, once the subclass is built.
    scheduleRefresh();
    // The scope is looked up after the current event, so a page parented after construction can
    // still find it; with no scope the theme signals stay unconnected.
    QTimer::singleShot(0, this, [this] {
        if (ThemeScope* scope = ThemeScope::of(this)) {
            // themeChanged is called right away, while themeSettled only schedules a refresh.
            connect(scope, &ThemeScope::themeChanged, this, [this] { themeChanged(); });
            connect(scope, &ThemeScope::themeSettled, this, &Page::scheduleRefresh);
        }
    });
}

Navigator* Page::navigator() const {
    return Navigator::of(this);
}

SnackHost* Page::snacks() const {
    return SnackHost::of(this);
}

FileDialogs& Page::fileDialogs() const {
    return FileDialogs::of(this);
}

TavrinColors Page::colors() const {
    return TavrinColors::of(this);
}

void Page::snack(const QString& text) const {
    showSnack(this, text);
}

void Page::scheduleRefresh() {
    m_dirty = true;
    // The flag is set even when a refresh is already pending, so every call before the timer fires
    // ends in that single refresh.
    if (m_pending) {
        return;
    }
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        // A hidden page keeps m_dirty set, and showEvent schedules the refresh when it appears.
        if (isVisible()) {
            runRefresh();
        }
    });
}

void Page::markClosed() {
    // closed is emitted at most once, however often markClosed is called.
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
}

void Page::runRefresh() {
    if (m_closed) {
        return;
    }
    // Cleared before refresh() so a change scheduled during the refresh marks the page dirty
    // again.
    m_dirty = false;
    ++m_refreshes;
    // Exceptions are caught so the failure is counted and logged and refreshed is still emitted.
    try {
        refresh();
    } catch (const std::exception& e) {
        ++m_failedRefreshes;
        qWarning().noquote() << "page refresh failed:" << metaObject()->className() << QString::fromUtf8(e.what());
    } catch (...) {
        ++m_failedRefreshes;
        qWarning().noquote() << "page refresh failed:" << metaObject()->className();
    }
    emit refreshed();
}

QVBoxLayout* Page::pageLayout() {
    // Made on first use with no margins or spacing, so the header and body sit flush.
    if (!m_layout) {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }
    return m_layout;
}

HeaderBar* Page::addHeader(const QString& title, bool backButton) {
    auto* header = new HeaderBar(title, backButton, this);
    // Inserted at 0 so the header sits above the body whichever helper runs first.
    pageLayout()->insertWidget(0, header);
    return header;
}

QVBoxLayout* Page::addScrollBody(int spacing, QMargins margins) {
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"pageScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(u"pageContent"_s);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on; the page's background shows through
    pageLayout()->addWidget(m_scroll, 1);
    return column;
}

void Page::clearRows(QLayout* layout) {
    if (m_scroll) {
        // Restored after the new rows are laid out.
        const int value = m_scroll->verticalScrollBar()->value();
        // The scroll area may be gone by the time the timer fires; the QPointer guards that.
        QPointer<QScrollArea> scroll = m_scroll;
        QTimer::singleShot(0, this, [scroll, value] {
            if (scroll) {
                scroll->verticalScrollBar()->setValue(value);
            }
        });
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once so old rows vanish now even though deletion waits for the event loop.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearRows(inner);
            delete inner; // the item is the layout itself; it holds no widgets any more
            continue;
        }
        delete item;
    }
}

void Page::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // With a refresh already pending nothing is added; a clean page is not refreshed just for
    // being shown.
    if (m_dirty && !m_pending) {
        scheduleRefresh();
    }
}

void Page::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter p(this);
    // Draws the style-sheet background of this plain QWidget subclass, together with
    // WA_StyledBackground set in the constructor.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
}

} // namespace tavrin
