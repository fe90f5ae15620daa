#pragma once

#include "tavrin/app_state.h"

#include <QPointer>
#include <QSettings>
#include <QWidget>

#include <memory>

namespace tavrin {

class AppScope;
class BackdropCache;
class FileDialogs;
class Navigator;
class Shell;
class SnackHost;
class ThemeScope;

namespace WindowText {
inline const QString title = QStringLiteral("木栖");
} // namespace WindowText

// The root window: it holds the state's scope, the theme (the settings' theme built from the persona's accent,
// animated over 200 ms on a change), the background the theme paints behind every page, the navigator with the
// shell as its root, the snack host and the file dialogs. Phone-like by default (kDefaultSize), resizable, its
// size remembered in the window settings when given.
class TavrinApp : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{440, 900};
    static constexpr QSize kMinimumSize{360, 560};

    // windowSettings: where the size is remembered (none: not remembered).
    explicit TavrinApp(AppState& state, QSettings* windowSettings = nullptr, QWidget* parent = nullptr);
    ~TavrinApp() override;

    AppState& state() const noexcept { return m_state; }
    Navigator* navigator() const noexcept { return m_navigator; }
    Shell* shell() const noexcept { return m_shell; }
    SnackHost* snacks() const noexcept { return m_snacks; }
    ThemeScope* themeScope() const noexcept { return m_theme; }
    BackdropCache* backdrop() const noexcept { return m_backdrop; }
    // The seed of the theme: the persona's accent, opaque.
    QColor seed() const;
    // Replaces the file dialogs (tests install a stub); takes ownership.
    void setFileDialogs(FileDialogs* dialogs);
    FileDialogs& fileDialogs() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTheme();

    AppState& m_state;
    QPointer<QSettings> m_windowSettings;
    AppScope* m_scope;
    ThemeScope* m_theme;
    BackdropCache* m_backdrop;
    Navigator* m_navigator;
    Shell* m_shell;
    SnackHost* m_snacks;
    FileDialogs* m_fileDialogs;
};

} // namespace tavrin
