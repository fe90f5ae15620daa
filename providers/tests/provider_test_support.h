/*
 * Helpers shared by the provider tests. They give a default configuration for a local test server,
 * run a task and report what it threw, supply servers that refuse or trickle their answers, and
 * read multipart bodies. Everything runs on the test thread's event loop. TrickleServer parents
 * each accepted socket to its QTcpServer, and every timer uses the socket as its context, so
 * sockets and pending timers end with the server.
 */
#pragma once

#include "common/json.h"
#include "providers/chat_provider.h"
#include "test_support/await_task.h"
#include "test_support/http_server.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tavrin::test {

// The model and key are fixed so request bodies and headers can be compared literally. Pass
// std::nullopt as key to configure no key at all.
inline ProviderConfig configFor(const QString& baseUrl, ProviderType type = ProviderType::openaiCompat,
                                std::optional<QString> key = QStringLiteral("sk-test")) {
    ProviderConfig c;
    c.type = type;
    c.baseUrl = baseUrl;
    c.apiKey = std::move(key);
    c.model = QStringLiteral("m-text");
    return c;
}

inline Json bodyOf(const HttpRequest& request) {
    return parseJson(request.body);
}

// What a failed call threw.
struct Failure {
    QString kind; // "ProviderException", "FormatException", "TypeError", "ArgumentError", "none"
    QString message;
    std::optional<int> status;
};

// ProviderException is caught first so its status code is kept; any other Error is reported
// without one. A task that completes normally reports kind "none", and exceptions that are not
// Error propagate.
template <typename T> Failure failureOf(QCoro::Task<T>&& task) {
    try {
        awaitTask(std::move(task));
    } catch (const ProviderException& e) {
        return {e.kindName(), e.message(), e.statusCode()};
    } catch (const Error& e) {
        return {e.kindName(), e.message(), std::nullopt};
    }
    return {QStringLiteral("none"), {}, std::nullopt};
}

// A port on 127.0.0.1 where nothing listens.
inline quint16 closedPort() {
    // Port 0 lets the system choose a free port. Once the probe closes, the number is left with no
    // listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Answers every request with 200 and a JSON body, but slowly: the headers after headerDelayMs, then the body in
// chunks of chunkSize bytes every chunkIntervalMs. Shows whether a limit covers the whole answer or only silence.
class TrickleServer {
public:
    TrickleServer(int headerDelayMs, QByteArray body, int chunkIntervalMs, int chunkSize)
        : m_headerDelayMs(headerDelayMs), m_body(std::move(body)), m_intervalMs(chunkIntervalMs),
          m_chunkSize(chunkSize) {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(&m_server);
            // Request bytes are drained and ignored, so the same answer goes to whatever was
            // asked.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            // The header delay counts from the connection, not from the request. Content-Length
            // gives the full size up front, so the client waits for every chunk.
            QTimer::singleShot(m_headerDelayMs, socket, [this, socket] {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                sendFrom(socket, 0);
            });
        }
    }
    // Each chunk schedules the next. With a 10-byte body and chunkSize 4, the writes are 4, 4 and
    // 2 bytes, and the following tick disconnects.
    void sendFrom(QTcpSocket* socket, qsizetype offset) {
        if (offset >= m_body.size()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(m_body.mid(offset, m_chunkSize));
        QTimer::singleShot(m_intervalMs, socket, [this, socket, offset] { sendFrom(socket, offset + m_chunkSize); });
    }

    QTcpServer m_server;
    int m_headerDelayMs;
    QByteArray m_body;
    int m_intervalMs;
    int m_chunkSize;
};

// One part of a multipart/form-data body.
struct FormPart {
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

inline QList<FormPart> parseMultipart(const HttpRequest& request) {
    const QByteArray contentType = request.header("content-type");
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0) {
        return {};
    }
    // 9 is the length of "boundary="; everything after it in the header is taken as the boundary.
    QByteArray boundary = contentType.mid(at + 9);
    if (boundary.startsWith('"')) {
        // A quoted boundary keeps only the text between the quotes.
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    }
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype start = pos + delimiter.size();
        // A delimiter followed by "--" is the closing one, and it ends the parts.
        if (request.body.mid(start, 2) == "--") {
            break;
        }
        start += 2; // CRLF after the delimiter
        // Each part ends at CRLF plus the next delimiter. That CRLF belongs to the delimiter, not
        // to the part's body.
        const qsizetype next = request.body.indexOf(QByteArray("\r\n" + delimiter), start);
        if (next < 0) {
            break;
        }
        const QByteArray raw = request.body.mid(start, next - start);
        const qsizetype split = raw.indexOf("\r\n\r\n");
        FormPart part;
        // Header lines are split on LF; trimming removes the CR left at the end of each line.
        for (const QByteArray& line : raw.left(split).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                part.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
        }
        // Adding 4 skips the blank line between the headers and the body.
        part.body = raw.mid(split + 4);
        parts.append(part);
        // Adding 2 skips the CRLF and lands on the next delimiter itself, where the loop looks for
        // "--".
        pos = next + 2;
    }
    return parts;
}

} // namespace tavrin::test
