/*
 * Shows a frameless, window-modal sheet pinned to the bottom of its parent's top-level window and
 * sized to its content. The constructor stacks a handle, an optional title and a scroll area whose
 * content widget holds the body. A footer row is appended below the scroll area on first use.
 * place() measures the layout and sets the geometry. It runs on show and on reserve changes, and
 * through the event filter whenever the window moves or resizes or the content asks for a new
 * layout while the sheet is visible. paintEvent draws the surface itself, since the window is
 * translucent.
 */
#include "tavrin/widgets/bottom_sheet.h"

#include "tavrin/widgets/dialog_await.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tavrin {

BottomSheet::BottomSheet(QWidget* parent, const QString& title)
    : QDialog(parent ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(u"bottomSheet"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::WindowModal);
    if (ThemeScope* scope = ThemeScope::of(parent)) {
        // A top-level window: the root's style sheet is inherited through the parent, the palette is set here.
        setPalette(scope->theme().palette);
    }
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 10, 0, 12);
    m_outer->setSpacing(6);
    auto* handle = new QWidget(this);
    handle->setFixedSize(36, 4);
    handle->setObjectName(u"sheetHandle"_s);
    // The handle is the theme's muted colour at 40% alpha.
    QColor handleColor = TavrinColors::of(parent).muted;
    handleColor.setAlphaF(0.4f);
    handle->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(cssColor(handleColor)));
    m_outer->addWidget(handle, 0, Qt::AlignHCenter);
    m_title = Typo::label(title, TypoRole::titleMedium, this);
    m_title->setObjectName(u"sheetTitle"_s);
    m_title->setContentsMargins(20, 6, 20, 0);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
    m_outer->addWidget(m_title);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_scroll);
    content->setObjectName(u"sheetContent"_s);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(20, 6, 20, 6);
    m_body->setSpacing(10);
    m_scroll->setWidget(content);
    // A LayoutRequest from the content reaches eventFilter, which places the sheet again.
    content->installEventFilter(this);     // the sheet grows with its content
    content->setAutoFillBackground(false); // setWidget turns it on; the sheet paints its own surface
    m_outer->addWidget(m_scroll, 1);
    // The window's Resize and Move events are watched so the sheet follows it.
    if (QWidget* window = parentWidget()) {
        window->installEventFilter(this);
    }
}

// Later calls return the same layout. It is added after the scroll area, so it stays fixed under
// the scrolling content.
QHBoxLayout* BottomSheet::footer() {
    if (!m_footer) {
        m_footer = new QHBoxLayout;
        m_footer->setContentsMargins(20, 4, 20, 0);
        m_footer->setSpacing(10);
        m_outer->addLayout(m_footer);
    }
    return m_footer;
}

void BottomSheet::setBottomReserve(int pixels) {
    // A negative reserve counts as zero. It becomes the dialog's bottom contents margin, so the
    // layout leaves that space empty, and a visible sheet is placed again at once.
    m_bottomReserve = std::max(pixels, 0);
    setContentsMargins(0, 0, 0, m_bottomReserve);
    if (isVisible()) {
        place();
    }
}

QCoro::Task<int> BottomSheet::run() {
    // If the sheet is gone by the time awaitDialog reads it, the guarded pointer gives null, which
    // the awaiter reports as rejected.
    QPointer<BottomSheet> self(this);
    open();
    co_return co_await awaitDialog(self);
}

void BottomSheet::place() {
    QWidget* window = parentWidget();
    if (!window) {
        return;
    }
    // Sizes only count once the style sheet has given every child its fonts and padding.
    ensurePolished();
    for (QWidget* child : findChildren<QWidget*>()) {
        child->ensurePolished();
    }
    m_outer->activate();
    // The sheet is a top-level window, so the parent's frame is taken in global coordinates.
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    // Everything but the scrolling content (handle, title, footer, margins), then the content's own height.
    const int chrome = m_outer->sizeHint().height() - m_scroll->sizeHint().height();
    const int wanted =
        chrome + m_scroll->widget()->sizeHint().height() + 2 * m_scroll->frameWidth() + m_bottomReserve;
    // Example: in a 600-pixel window the cap is 540. Content wanting 700 gets 540 and scrolls the
    // rest; content wanting 300 gets 300.
    const int height = std::min(wanted, int(frame.height() * kMaxHeightFraction));
    // top = bottom + 1 - height puts the sheet's last row on the window's last row, at the
    // window's full width.
    setGeometry(frame.left(), frame.bottom() + 1 - height, frame.width(), height);
}

void BottomSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    place();
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    const bool windowMoved =
        watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move);
    const bool contentChanged = watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest;
    // Only a visible sheet is placed here, since showEvent places a hidden one when it appears.
    // The event is always passed on, never consumed.
    if ((windowMoved || contentChanged) && isVisible()) {
        place();
    }
    return QDialog::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeScope* scope = ThemeScope::of(parentWidget());
    // Without a theme scope above the parent, a fixed light surface and a card radius of 20 are
    // used.
    const QColor surface = scope ? scope->theme().scheme.surface : QColor(0xF4, 0xF6, 0xF9);
    const double radius = (scope ? scope->theme().colors.radius : 20) + 6;
    const QRectF r(rect());
    QPainterPath path;
    // The path runs up the left side, arcs over both top corners and comes down the right side, so
    // only the top corners are rounded.
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + radius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
    path.lineTo(r.right() + 1 - radius, r.top());
    path.arcTo(QRectF(r.right() + 1 - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, surface);
}

} // namespace tavrin
