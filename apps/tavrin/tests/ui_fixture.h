#pragma once

// GUI tests: the application state over a temporary ledger (clock fixed at 2024-05-15 12:00 in Shanghai, secrets
// in memory, preferences in a temporary INI file, see AppFixture) and the real root window over it, shown on the
// offscreen platform, with stub file dialogs, theme animation off and a short long-press interval.

#include "app_fixture.h"

#include "tavrin/pages/page_registry.h"
#include "tavrin/shell/shell.h"
#include "tavrin/shell/startup_flow.h"
#include "tavrin/shell/tavrin_app.h"
#include "tavrin/widgets/file_dialogs.h"
#include "tavrin/widgets/long_press.h"
#include "tavrin/widgets/navigator.h"
#include "tavrin/widgets/page.h"
#include "tavrin/widgets/snack_host.h"
#include "tavrin/widgets/theme_scope.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QSettings>
#include <QTest>

#include <memory>

namespace tavrin::test {

// The long-press interval GUI tests use.
inline constexpr int kTestLongPressMs = 40;

// The folder screenshots go to (in the build folder).
inline QString screenshotDir() {
#ifdef TAVRIN_SCREENSHOT_DIR
    return QStringLiteral(TAVRIN_SCREENSHOT_DIR);
#else
    return QDir::current().filePath(QStringLiteral("screenshots"));
#endif
}

// Lets queued refreshes, builds and deleteLater run.
inline void settle(int turns = 5) {
    for (int i = 0; i < turns; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(1);
    }
}

// The widget of that type and object name in the window or any visible top-level widget (sheets, dialogs).
template <typename T = QWidget> T* findWidget(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        if (top->objectName() == name) {
            if (auto* self = qobject_cast<T*>(top)) {
                return self;
            }
        }
        if (T* found = top->findChild<T*>(name)) {
            if (found->isVisible()) {
                return found;
            }
        }
    }
    return nullptr;
}

inline void click(QWidget* widget) {
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Holds the left button past the long-press interval.
inline void longPress(QWidget* widget) {
    QVERIFY(widget);
    const QPoint at = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(LongPress::interval() + 30);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Waits for a modal dialog or sheet and presses its button of that object name ("dialogOk", "dialogCancel",
// "choice1", ...). Returns false when no such dialog or button came.
inline bool answerDialog(const QString& buttonName = QStringLiteral("dialogOk"), int timeoutMs = 2000) {
    QWidget* modal = nullptr;
    QElapsedTimer timer;
    timer.start();
    while (!(modal = QApplication::activeModalWidget()) && timer.elapsed() < timeoutMs) {
        QTest::qWait(5);
    }
    if (!modal) {
        return false;
    }
    auto* button = modal->findChild<QAbstractButton*>(buttonName);
    if (!button) {
        return false;
    }
    button->click();
    settle();
    return true;
}

// The window with its open sheets and dialogs drawn over it (modal ones over a scrim), as a user sees it.
inline QImage composeWindow(QWidget* window) {
    QImage image = window->grab().toImage();
    QPainter p(&image);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || top->parentWidget() != window) {
            continue;
        }
        if (top->isModal() || top->windowModality() != Qt::NonModal) {
            p.fillRect(QRect(QPoint(0, 0), window->size()), QColor(0, 0, 0, 82));
        }
        p.drawPixmap(top->mapToGlobal(QPoint(0, 0)) - origin, top->grab());
    }
    return image;
}

// Saves a PNG of the widget (the whole window with its sheets when none is given) as <screenshotDir>/<name>.png.
inline QString saveScreenshot(const QString& name, QWidget* widget) {
    QDir().mkpath(screenshotDir());
    const QString path = QDir(screenshotDir()).filePath(name + QStringLiteral(".png"));
    const QImage image = widget->isWindow() ? composeWindow(widget) : widget->grab().toImage();
    image.save(path);
    return path;
}

struct UiFixture : AppFixture {
    QSettings windowSettings;
    std::unique_ptr<TavrinApp> window;
    StubFileDialogs* files = nullptr;

    explicit UiFixture(bool show = true)
        : windowSettings(dir.filePath(QStringLiteral("window.ini")), QSettings::IniFormat) {
        ThemeScope::setAnimationEnabled(false);
        LongPress::setInterval(kTestLongPressMs);
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            applyApplicationFont(*app);
        }
        window = std::make_unique<TavrinApp>(*state, &windowSettings);
        files = new StubFileDialogs;
        window->setFileDialogs(files);
        if (show) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            settle();
        }
    }

    ~UiFixture() {
        // Sheets and dialogs left open by a test go with the window.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window.get() && top->parentWidget() == window.get()) {
                top->hide();
            }
        }
        window.reset();
        settle(2);
    }

    Navigator& navigator() const { return *window->navigator(); }
    Shell& shell() const { return *window->shell(); }
    SnackHost& snacks() const { return *window->snacks(); }

    // Pushes the page and waits for its first refresh.
    template <typename P> P* push(P* page) {
        navigator().push(page);
        QElapsedTimer timer;
        timer.start();
        while (page->refreshCount() == 0 && timer.elapsed() < 2000) {
            QTest::qWait(5);
        }
        return page;
    }
    // Pushes a registered page by route name; none when the name is unknown.
    Page* open(const QString& route) {
        Page* page = makeRoutePage(route, *state);
        return page ? push(page) : nullptr;
    }

    QString screenshot(const QString& name) { return saveScreenshot(name, window.get()); }
};

} // namespace tavrin::test
