/*
 * Serves HTTP/1.1 on a loopback port picked by the system and handles one request per connection.
 * Each socket's bytes pile up in m_buffers until parseRequest finds a full header block plus the
 * body that Content-Length announces. The request is then logged in m_requests and handed to the
 * handler. The handler's HttpResponse is written at once, written after a delay, dropped by
 * aborting the socket, or never written at all (hang). Every answer says Connection: close and the
 * socket is closed after writing, so a client opens a new connection for each call.
 */
#include "test_support/http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace tavrin::test {

namespace {

// The text after the status code; codes not listed, such as 405 or 415, get the word "Status", and
// the tests check only the number.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Parses a complete request out of buf; returns false while more bytes are needed.
bool parseRequest(const QByteArray& buf, HttpRequest& out) {
    // Without the blank line that ends the headers nothing can be parsed yet, so the caller keeps
    // buffering.
    const qsizetype headerEnd = buf.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return false;
    }
    // Split on '\n' only; the '\r' each line ends with is removed by the trimmed() calls below.
    const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
    if (lines.isEmpty()) {
        return false;
    }
    // The start line, e.g. "POST /api/v1/sync/push HTTP/1.1", needs at least a method and a
    // target.
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() < 2) {
        return false;
    }
    out.method = start[0];
    const QUrl target(QString::fromLatin1(start[1]));
    out.path = target.path();
    out.query = QUrlQuery(target);
    out.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            // Names are lowercased, so every lookup must use lower case: "content-length" here,
            // "authorization" in the tests.
            out.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
    }
    // A missing or non-numeric Content-Length counts as 0, i.e. no body. With headers ending at
    // offset 100, a 150-byte buffer and length 60, 150 - 100 - 4 = 46 < 60, so it waits for more
    // bytes.
    const qsizetype length = out.headers.value("content-length", "0").toLongLong();
    if (buf.size() - headerEnd - 4 < length) {
        return false;
    }
    // Bytes past the announced length are ignored.
    out.body = buf.mid(headerEnd + 4, length);
    return true;
}

} // namespace

// Port 0 lets the system pick a free port, which port() and url() then report.
TestHttpServer::TestHttpServer(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

// Sockets still waiting for a full request have lambdas that use m_buffers; cutting them off keeps
// those lambdas from running while the server is destroyed.
TestHttpServer::~TestHttpServer() {
    for (auto it = m_buffers.keyBegin(); it != m_buffers.keyEnd(); ++it) {
        (*it)->disconnect(this);
    }
}

quint16 TestHttpServer::port() const { return m_server.serverPort(); }

QString TestHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QUrl TestHttpServer::url(const QString& path) const { return QUrl(baseUrl() + path); }

void TestHttpServer::onNewConnection() {
    // Loops because several connections can be pending by the time the signal is handled.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Parented to the server, so any socket still open is deleted along with it.
        socket->setParent(this);
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleSocket(socket); });
        // A client that disconnects before sending a complete request is forgotten here.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void TestHttpServer::handleSocket(QTcpSocket* socket) {
    // Ignores readyRead from a socket whose request has already been taken out of m_buffers.
    if (!m_buffers.contains(socket)) {
        return;
    }
    QByteArray& buf = m_buffers[socket];
    buf += socket->readAll();
    HttpRequest request;
    if (!parseRequest(buf, request)) {
        return;
    }
    m_buffers.remove(socket);
    // Removes this server's readyRead and disconnected lambdas, so later bytes are not parsed
    // again. The socket then deletes itself once the connection ends.
    socket->disconnect(this, nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_requests.append(request);

    // With no handler, every request gets a plain 404.
    HttpResponse response = m_handler ? m_handler(request) : HttpResponse::text("not found", 404);
    // Nothing is written and the socket stays open until the client gives up, as Client::call does
    // at its timeout. Its disconnect then deletes it.
    if (response.hang) {
        return;
    }
    // The delayed send may run after the client has gone and the socket has been deleted; the
    // QPointer then reads as null.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, response] {
        if (!guard) {
            return;
        }
        // abort() resets the connection before any status line is sent, so the client sees a
        // network error and status 0.
        if (response.dropConnection) {
            guard->abort();
            return;
        }
        // For a 200 answer this starts "HTTP/1.1 200 OK\r\nContent-Type: …". Content-Length is
        // always the real body size, whatever headers the handler adds.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                         "\r\nContent-Type: " + response.contentType +
                         "\r\nContent-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers) {
            out += name + ": " + value + "\r\n";
        }
        out += "\r\n" + response.body;
        guard->write(out);
        guard->flush();
        // Closes after the written bytes go out, which ends the exchange for the client.
        guard->disconnectFromHost();
    };
    if (response.delayMs > 0) {
        // The socket is the timer's context object, so the send is dropped if the socket is
        // destroyed before the delay ends.
        QTimer::singleShot(response.delayMs, socket, send);
    } else {
        send();
    }
}

} // namespace tavrin::test
