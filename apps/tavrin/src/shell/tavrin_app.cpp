/*
 * Builds and runs the root window. The constructor creates the scopes, theme, backdrop cache and
 * file dialogs and applies the theme once. It then lays the navigator, with the shell as its root,
 * in a margin-free column and restores the remembered size. The theme is rebuilt from the
 * settings' theme id and the persona's accent after each scope announcement, and each theme change
 * repaints the window. Painting draws the cached backdrop and cross-fades from the previous one
 * while the theme animates. Closing writes the size back to the window settings when there are
 * any.
 */
#include "tavrin/shell/tavrin_app.h"

#include "tavrin/shell/nav_bar.h"
#include "tavrin/shell/shell.h"
#include "tavrin/widgets/app_scope.h"
#include "tavrin/widgets/backdrop.h"
#include "tavrin/widgets/file_dialogs.h"
#include "tavrin/widgets/navigator.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/theme_scope.h"

#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QString kSizeKey = u"window/size"_s;

} // namespace

TavrinApp::TavrinApp(AppState& state, QSettings* windowSettings, QWidget* parent)
    : QWidget(parent), m_state(state), m_windowSettings(windowSettings) {
    setObjectName(u"tavrinApp"_s);
    setWindowTitle(WindowText::title);
    setMinimumSize(kMinimumSize);
    m_scope = new AppScope(state, this);
    m_theme = new ThemeScope(this);
    m_theme->makeApplicationScope();
    m_backdrop = new BackdropCache(this);
    m_fileDialogs = new RealFileDialogs(this);
    applyTheme();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_navigator = new Navigator(this);
    m_shell = new Shell(state, m_navigator);
    m_navigator->setRoot(m_shell);
    column->addWidget(m_navigator);
    m_snacks = new SnackHost(this);
    m_snacks->setBottomInset(NavBar::kHeight);
    // The snack host sits above the nav bar only on the root page (depth 0); on any pushed page
    // its bottom inset drops to 0.
    connect(m_navigator, &Navigator::currentChanged, this,
            [this] { m_snacks->setBottomInset(m_navigator->depth() == 0 ? NavBar::kHeight : 0); });

    // The theme follows the settings and the persona: re-read after every announcement.
    AppScope::of(this, [this] { applyTheme(); });
    connect(m_theme, &ThemeScope::themeChanged, this, qOverload<>(&QWidget::update));

    QSize size = kDefaultSize;
    if (m_windowSettings) {
        const QSize stored = m_windowSettings->value(kSizeKey).toSize();
        // A stored size is used only when it is valid and at least kMinimumSize in both
        // directions; a stored 300×800 fails the 360 width, so the window opens at 440×900.
        if (stored.isValid() && stored.width() >= kMinimumSize.width() && stored.height() >= kMinimumSize.height()) {
            size = stored;
        }
    }
    resize(size);
}

TavrinApp::~TavrinApp() = default;

QColor TavrinApp::seed() const {
    // The accent's low 24 bits are kept and the alpha is forced to 0xFF, so an accent of 0x123456
    // gives the opaque colour 0xFF123456.
    return QColor::fromRgb(QRgb(0xFF000000u | (quint32(m_state.persona().accent()) & 0xFFFFFFu)));
}

void TavrinApp::applyTheme() {
    m_theme->setTheme(themeById(m_state.settings().themeId), seed());
}

void TavrinApp::setFileDialogs(FileDialogs* dialogs) {
    if (!dialogs || dialogs == m_fileDialogs) {
        return;
    }
    // The old dialogs are deleted before the new ones are reparented, so a reference taken earlier
    // from fileDialogs() no longer points at a live object.
    delete m_fileDialogs;
    dialogs->setParent(this);
    m_fileDialogs = dialogs;
}

FileDialogs& TavrinApp::fileDialogs() const {
    return *m_fileDialogs;
}

void TavrinApp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const BuiltTheme& shown = m_theme->theme();
    const AppThemeSpec& spec = m_theme->spec();
    p.fillRect(rect(), shown.canvas);
    const qreal dpr = devicePixelRatioF();
    const QPixmap target = m_backdrop->background(spec, m_theme->target().seed, size(), dpr);
    // While animating, the previous backdrop is drawn at 1 − progress and the target at progress;
    // at progress 0.25 the old one shows at 0.75 opacity and the new one at 0.25.
    if (m_theme->animating()) {
        // Cross-fade from the previous theme's background.
        const QPixmap previous = m_backdrop->background(m_theme->previousSpec(), m_theme->previous().seed, size(), dpr);
        if (!previous.isNull()) {
            p.setOpacity(1.0 - m_theme->progress());
            p.drawPixmap(0, 0, previous);
        }
        p.setOpacity(m_theme->progress());
    }
    if (!target.isNull()) {
        p.drawPixmap(0, 0, target);
    } else if (m_theme->animating()) {
        p.fillRect(rect(), shown.canvas);
    }
}

void TavrinApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The backdrop is requested for the current size, so a resize forces a repaint that asks the
    // cache for a pixmap of the new size.
    update();
}

void TavrinApp::closeEvent(QCloseEvent* event) {
    if (m_windowSettings) {
        m_windowSettings->setValue(kSizeKey, size());
        // sync writes the size to storage right away rather than waiting for the settings object
        // to flush.
        m_windowSettings->sync();
    }
    QWidget::closeEvent(event);
}

} // namespace tavrin
