#include "tavrin/startup.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

#include <exception>

using namespace tavrin;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    applyApplicationNames();
    QApplication::setApplicationDisplayName(kApplicationTitle);

    std::unique_ptr<LedgerDatabase> database;
    QString failure;
    try {
        database = openLedgerDatabase();
    } catch (const Error& e) {
        failure = e.toString();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }

    if (!database) {
        // Shown without a nested event loop; closing it ends the program with a failure status.
        QApplication::setQuitOnLastWindowClosed(false);
        auto* box =
            new QMessageBox(QMessageBox::Critical, kApplicationTitle, kOpenFailedPrefix + failure, QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QDialog::finished, &app, [] { QCoreApplication::exit(1); });
        box->open();
        return QApplication::exec();
    }

    QMainWindow window;
    window.setWindowTitle(kApplicationTitle);
    window.resize(420, 780);
    window.show();
    return QApplication::exec();
}
