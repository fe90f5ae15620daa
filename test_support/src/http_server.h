#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace tavrin::test {

struct HttpRequest {
    QByteArray method;
    QString path;        // decoded path without the query
    QUrlQuery query;     // the query of the request target
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;      // answer only after this many milliseconds
    bool hang = false;    // never answer (the connection stays open)
    bool dropConnection = false; // close the connection without answering

    static HttpResponse json(const QByteArray& body, int status = 200) {
        HttpResponse r;
        r.status = status;
        r.body = body;
        return r;
    }
    static HttpResponse text(const QByteArray& body, int status = 200) {
        HttpResponse r;
        r.status = status;
        r.contentType = "text/plain; charset=utf-8";
        r.body = body;
        return r;
    }
};

// A minimal HTTP/1.1 server for tests: listens on 127.0.0.1 at a free port, reads whole requests
// (Content-Length bodies), hands each to the handler and writes its answer, then closes the connection.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit TestHttpServer(Handler handler = {}, QObject* parent = nullptr);
    ~TestHttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    quint16 port() const;
    // http://127.0.0.1:<port>
    QString baseUrl() const;
    QUrl url(const QString& path) const;

    // Every request received so far, in order.
    const QList<HttpRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void onNewConnection();
    void handleSocket(class QTcpSocket* socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace tavrin::test
