#pragma once

#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace tavrin {

// A modal bottom sheet: frameless, window-modal, anchored to the bottom of the main window at its width, as tall
// as its content needs up to kMaxHeightFraction of the window, content scrolling beyond that. Surface background,
// top corners of the theme's card radius + 6. Esc or close rejects it (the caller's "dismissed").
// Parent sheets to the page or window, never to a list row (rows die on refresh).
class BottomSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr double kMaxHeightFraction = 0.9;

    explicit BottomSheet(QWidget* parent, const QString& title = {});

    // The sheet's column: add the content here.
    QVBoxLayout* body() const noexcept { return m_body; }
    QLabel* titleLabel() const noexcept { return m_title; }
    // A row of buttons fixed below the scrolling content (made on first use).
    QHBoxLayout* footer();

    // Room kept free below the footer, in logical pixels: a snack bar floating over the sheet sits there instead of
    // over the sheet's fields and buttons. The sheet grows by it (up to its height limit).
    void setBottomReserve(int pixels);

    // Opens the sheet (open(), never exec) and waits until it closes; QDialog::Accepted or Rejected (or the code
    // given to done()). A sheet destroyed while open counts as rejected.
    QCoro::Task<int> run();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* m_title;
    QScrollArea* m_scroll;
    QVBoxLayout* m_body;
    QHBoxLayout* m_footer = nullptr;
    QVBoxLayout* m_outer;
    int m_bottomReserve = 0;
};

} // namespace tavrin
