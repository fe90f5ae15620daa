#pragma once

#include "tavrin/widgets/action_dialogs.h"

namespace tavrin {

// A modal "please wait" card without buttons: while it is open nothing else in the window takes input, and Esc or
// a close request does not dismiss it. The owner closes it with finish() when the work is over (also on failure).
class BusyDialog : public ActionDialog {
    Q_OBJECT
public:
    BusyDialog(QWidget* parent, const QString& title, const QString& message);

    // Opens the dialog (open(), never exec).
    void start();
    // Closes it for good.
    void finish();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_finished = false;
};

} // namespace tavrin
