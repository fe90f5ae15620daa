#include "providers/http_exchange.h"

#include "test_support/await_task.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace tavrin {

namespace {

constexpr qint64 kLimit = 256 * 1024;

// A server that answers every request with the given head and then body bytes, and keeps the connection open
// afterwards (so a client that waits for more waits until its time limit).
class RawServer : public QObject {
public:
    RawServer(QByteArray head, qint64 bodyBytes) : m_head(std::move(head)), m_bodyBytes(bodyBytes) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool()) {
                        return;
                    }
                    socket->setProperty("answered", true);
                    socket->write(m_head);
                    socket->write(QByteArray(m_bodyBytes, 'x'));
                });
            }
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:"_s + QString::number(m_server.serverPort()) + u"/pull"_s); }

private:
    QTcpServer m_server;
    QByteArray m_head;
    qint64 m_bodyBytes;
};

} // namespace

class TestHttpExchange : public QObject {
    Q_OBJECT

private slots:
    // A body limit cuts an answer off as it comes in: announced by its length, or streamed without one. Within the
    // limit the body arrives whole.
    void bodyLimitCutsAnswersOffAsTheyArrive_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<qint64>("oversized"); // -1: within the limit; 0: any size above the limit
        QTest::newRow("announced length above the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n")
            << qint64(1024) << qint64(1073741824);
        QTest::newRow("streamed without a length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n") << 4 * kLimit << qint64(0);
        QTest::newRow("within the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 262144\r\n"
                          "Connection: close\r\n\r\n")
            << kLimit << qint64(-1);
    }
    void bodyLimitCutsAnswersOffAsTheyArrive() {
        QFETCH(QByteArray, head);
        QFETCH(qint64, bodyBytes);
        QFETCH(qint64, oversized);
        RawServer server(head, bodyBytes);
        QNetworkAccessManager http;
        QElapsedTimer clock;
        clock.start();
        const ReplyEnd end = test::awaitTask(
            awaitReply(http.get(QNetworkRequest(server.url())), HttpLimits{20s, std::nullopt, 20, kLimit}));
        QVERIFY(!end.timedOut);
        QVERIFY2(clock.elapsed() < 10000, "the answer was waited for instead of cut off");
        if (oversized < 0) {
            QCOMPARE(end.oversizedBytes, std::nullopt);
            QCOMPARE(end.body.size(), kLimit);
            QVERIFY(end.answered());
        } else {
            QVERIFY(end.oversizedBytes);
            QVERIFY(*end.oversizedBytes > kLimit);
            if (oversized > 0) {
                QCOMPARE(*end.oversizedBytes, oversized);
            }
            QVERIFY(end.body.isEmpty());
        }
    }

    // Without a limit the same large answer is read whole.
    void withoutALimitTheBodyIsReadWhole() {
        RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\nConnection: close\r\n\r\n", 4 * kLimit);
        QNetworkAccessManager http;
        const ReplyEnd end =
            test::awaitTask(awaitReply(http.get(QNetworkRequest(server.url())), HttpLimits{20s, std::nullopt, 20}));
        QCOMPARE(end.oversizedBytes, std::nullopt);
        QCOMPARE(end.body.size(), 4 * kLimit);
    }
};

} // namespace tavrin

QTEST_GUILESS_MAIN(tavrin::TestHttpExchange)
#include "tst_http_exchange.moc"
