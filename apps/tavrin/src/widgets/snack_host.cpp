/*
 * Shows one transient bar at a time over a window. show dismisses any current bar, builds a new
 * one over the window or over the window's active modal widget, and places it at the bottom
 * centre. Without an action and with the normal duration, it also starts a single-shot timer that
 * calls dismiss. Resize events of the window, and of a bottom sheet the bar floats over, are
 * filtered to place the bar again. Over a sheet the host asks it to reserve room below its content
 * and releases that room on dismiss.
 */
#include "tavrin/widgets/snack_host.h"

#include "tavrin/widgets/ancestors.h"
#include "tavrin/widgets/bottom_sheet.h"
#include "tavrin/widgets/theme_scope.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <utility>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The floating bar: inverse surface colours, corners of the control radius.
class SnackBar : public QWidget {
public:
    explicit SnackBar(QWidget* parent) : QWidget(parent) {
        setObjectName(u"snackBar"_s);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeScope* scope = ThemeScope::of(this);
        const QColor fill = scope ? scope->theme().scheme.inverseSurface : QColor(0x31, 0x30, 0x33);
        const double radius = scope ? scope->theme().controlRadius : 14;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.fillPath(path, fill);
    }
};

} // namespace

// The host is a QObject child of the window, so the window deletes it. The event filter keeps the
// bar placed when the window resizes.
SnackHost::SnackHost(QWidget* window) : QObject(window), m_window(window) {
    setObjectName(u"snackHost"_s);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackHost::dismiss);
    window->installEventFilter(this);
}

SnackHost::~SnackHost() {
    // The bar's parent may be a modal widget rather than the window, so it is deleted here
    // explicitly; the QPointer is null when the bar is already gone.
    delete m_bar.data();
}

void SnackHost::show(const QString& text, std::optional<SnackAction> action, Duration duration) {
    dismiss();
    if (!m_window) {
        return;
    }
    // Over the window's open modal sheet or dialog when there is one, so the bar is never hidden under it.
    QWidget* parent = m_window;
    // A modal counts only when it is not the window itself and is either parentless or inside the
    // same top-level window; modals of other windows are ignored.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal != m_window.data() &&
        (modal->parentWidget() == nullptr || modal->parentWidget()->window() == m_window->window())) {
        parent = modal;
    }
    auto* bar = new SnackBar(parent);
    m_bar = bar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(8);
    m_label = new QLabel(bar);
    m_label->setObjectName(u"snackText"_s);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setText(text);
    const ThemeScope* scope = ThemeScope::of(m_window);
    const QColor ink = scope ? scope->theme().scheme.inverseOnSurface : QColor(Qt::white);
    m_label->setStyleSheet(u"color: %1; font-size: 14px; background: transparent;"_s.arg(cssColor(ink)));
    row->addWidget(m_label, 1);
    m_action = nullptr;
    m_run = nullptr;
    if (action) {
        m_action = new QPushButton(action->label, bar);
        m_action->setObjectName(u"snackAction"_s);
        const QColor accent = scope ? scope->theme().scheme.primaryContainer : QColor(Qt::cyan);
        m_action->setStyleSheet(
            u"QPushButton { background: transparent; color: %1; border: none; padding: 6px 10px; font-weight: 600; }"_s
                .arg(cssColor(accent)));
        // The callback moves into the host so triggerAction can still run it after the bar is
        // gone.
        m_run = std::move(action->run);
        connect(m_action, &QPushButton::clicked, this, [this] { triggerAction(); });
        row->addWidget(m_action);
    }
    m_lastText = text;
    place();
    bar->show();
    bar->raise();
    // A bar with an action, or one shown with Duration::untilDismissed, stays until it is replaced
    // or dismissed.
    if (!action && duration == Duration::normal) {
        m_timer.start(kDurationMs);
    }
    emit shown(text);
}

void SnackHost::dismiss() {
    m_timer.stop();
    if (m_bar) {
        m_bar->hide();
        // deleteLater rather than delete, because dismiss can run from a click on the bar's own
        // action button.
        m_bar->deleteLater();
    }
    m_bar = nullptr;
    m_label = nullptr;
    m_action = nullptr;
    // Last, with no bar left to place: the sheet's resize comes back through the event filter.
    if (BottomSheet* sheet = std::exchange(m_sheet, nullptr)) {
        sheet->setBottomReserve(0);
    }
}

bool SnackHost::isShowing() const {
    return m_bar && m_bar->isVisible();
}

QString SnackHost::currentText() const {
    return m_bar && m_label ? m_label->text() : QString();
}

bool SnackHost::triggerAction() {
    if (!m_bar || !m_run) {
        return false;
    }
    // The callback is moved out before dismiss tears the bar down, so run may itself call show and
    // install a new m_run.
    auto run = std::move(m_run);
    dismiss();
    run();
    return true;
}

void SnackHost::setBottomInset(int pixels) {
    m_bottomInset = pixels;
    place();
}

void SnackHost::place() {
    if (!m_bar) {
        return;
    }
    QWidget* parent = m_bar->parentWidget();
    const int margin = 12;
    // The width is the parent's width minus 12 px on each side, capped at 520 and at least 120. A
    // 400 px parent gives 376; a 100 px parent gives 120.
    const int width = std::min(parent->width() - 2 * margin, 520);
    m_bar->setFixedWidth(std::max(width, 120));
    m_bar->adjustSize();
    // The bottom inset applies only when the bar floats over the window itself.
    const int inset = parent == m_window.data() ? m_bottomInset : 0;
    // Over a bottom sheet the bar gets a strip of its own below the sheet's content, so it hides no field or button.
    m_sheet = qobject_cast<BottomSheet*>(parent);
    if (m_sheet) {
        m_sheet->installEventFilter(this); // the sheet grows to make the room: the bar follows its new height
        m_sheet->setBottomReserve(m_bar->height() + margin);
    }
    m_bar->move((parent->width() - m_bar->width()) / 2, parent->height() - inset - margin - m_bar->height());
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the window or of the current sheet place the bar again; every event is still
    // passed on unchanged.
    if ((watched == m_window || (m_sheet && watched == m_sheet)) && event->type() == QEvent::Resize) {
        place();
    }
    return QObject::eventFilter(watched, event);
}

SnackHost* SnackHost::of(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    if (SnackHost* host = findInAncestors<SnackHost>(widget)) {
        return host;
    }
    // A top-level sheet or dialog without a parent chain to the window: the main window's host.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Only direct children are searched, which matches the constructor making the host a
        // direct child of its window.
        if (auto* host = top->findChild<SnackHost*>(QString(), Qt::FindDirectChildrenOnly)) {
            return host;
        }
    }
    return nullptr;
}

void showSnack(const QWidget* context, const QString& text) {
    if (SnackHost* host = SnackHost::of(context)) {
        host->show(text);
    }
}

} // namespace tavrin
