#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tavrin {

class BottomSheet;

// The action button of a snack bar.
struct SnackAction {
    QString label;
    std::function<void()> run;
};

// The snack bar of the main window: one at a time at the bottom centre, above any open sheet or dialog of the
// window; a new one replaces the one shown. Without an action it hides after kDurationMs unless it stays until
// dismissed.
class SnackHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 4000;
    enum class Duration { normal, untilDismissed };

    // Owned by the window; snack bars float over it (or over its open modal sheet).
    explicit SnackHost(QWidget* window);
    ~SnackHost() override;

    void show(const QString& text, std::optional<SnackAction> action = std::nullopt,
              Duration duration = Duration::normal);
    void dismiss();

    bool isShowing() const;
    // The text shown now, empty when none is.
    QString currentText() const;
    // The last text shown in this run, still readable after it hid (for tests).
    const QString& lastText() const noexcept { return m_lastText; }
    // Pressed the action of the snack shown (tests); false when it has none.
    bool triggerAction();
    // Space kept free at the bottom of the window (the navigation bar), in logical pixels.
    void setBottomInset(int pixels);

    // The host of the window the widget is in.
    static SnackHost* of(const QWidget* widget);

signals:
    void shown(const QString& text);

private:
    void place();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_bar;
    // The sheet the bar floats over, which keeps room for it while it shows.
    QPointer<BottomSheet> m_sheet;
    QLabel* m_label = nullptr;
    QPushButton* m_action = nullptr;
    std::function<void()> m_run;
    QTimer m_timer;
    QString m_lastText;
    int m_bottomInset = 0;
};

// Shows a snack bar below the widget's window; does nothing outside one.
void showSnack(const QWidget* context, const QString& text);

} // namespace tavrin
