/*
 * A button-less modal wait card whose dismissal is gated by m_finished. reject() and closeEvent()
 * do nothing until finish() sets the flag, and finish() then closes the card with Accepted.
 */
#include "tavrin/widgets/busy_dialog.h"

#include "tavrin/widgets/progress_ring.h"

#include <QCloseEvent>

using namespace Qt::StringLiterals;

namespace tavrin {

BusyDialog::BusyDialog(QWidget* parent, const QString& title, const QString& message)
    : ActionDialog(parent, title, message) {
    setObjectName(u"busyDialog"_s);
    auto* ring = new ProgressRing(24, 2.5, this);
    ring->setObjectName(u"busyProgress"_s);
    body()->addWidget(ring, 0, Qt::AlignHCenter);
}

void BusyDialog::start() {
    open();
}

void BusyDialog::finish() {
    // The flag is set before done(), so any reject or close request from then on passes the gates
    // below.
    m_finished = true;
    done(QDialog::Accepted);
}

void BusyDialog::reject() {
    // Esc lands here: the work cannot be cancelled, so the card stays until finish().
    if (m_finished) {
        ActionDialog::reject();
    }
}

void BusyDialog::closeEvent(QCloseEvent* event) {
    if (m_finished) {
        ActionDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

} // namespace tavrin
