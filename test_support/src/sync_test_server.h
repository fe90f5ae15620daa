#pragma once

#include "common/json.h"
#include "test_support/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tavrin::test {

// A sync server for tests, on 127.0.0.1 over TestHttpServer. It keeps what it is given:
//   GET  /healthz                      200 {"ok": true}; no token needed
//   POST /api/v1/sync/push             {"device_id", "changes": [...]} -> {"accepted", "server_seq"}
//   GET  /api/v1/sync/pull?device_id=&since=&limit=
//                                      -> {"server_seq", "changes": [...], "next_since", "has_more"}
//   PUT  /api/v1/backup                raw bytes (application/octet-stream) -> {"size", "updated_at"}
//   GET  /api/v1/backup                the stored bytes, or 404
// Every call but /healthz needs "Authorization: Bearer <token>" (else 401). Each pushed change gets the next
// server sequence number; a pull returns the changes after `since`, at most `limit` of them, without those of the
// asking device (unless told otherwise). Each endpoint can be told to answer otherwise: a status with a body,
// a hang, a delay, a dropped connection, or a malformed answer.
class SyncTestServer : public QObject {
    Q_OBJECT
public:
    enum class Endpoint { Health, Push, Pull, BackupUpload, BackupDownload };

    // Ways of answering wrongly with status 200.
    enum class Malformed {
        NotJson,      // "<html>…" text
        NotObject,    // a JSON list
        InvalidUtf8,  // a JSON object whose text holds a byte that is not UTF-8
        TruncatedJson // the normal answer cut in half
    };

    static constexpr int DefaultPullLimit = 500;
    static constexpr int MaxPullLimit = 1000;

    explicit SyncTestServer(QString token = QStringLiteral("test-token"), QObject* parent = nullptr);

    QString baseUrl() const { return m_http.baseUrl(); }
    QUrl url(const QString& pathAndQuery) const { return m_http.url(pathAndQuery); }
    const QString& token() const { return m_token; }
    void setToken(QString token) { m_token = std::move(token); }

    // Every request received, in order, and those of one endpoint.
    const QList<HttpRequest>& requests() const { return m_http.requests(); }
    QList<HttpRequest> requestsTo(Endpoint endpoint) const;
    void clearRequests() { m_http.clearRequests(); }

    // --- stored state
    // Each stored change as a pull serves it: seq, entity, entity_id, deleted, payload, at, device_id.
    const QList<Json>& changes() const { return m_changes; }
    qint64 serverSeq() const { return m_serverSeq; }
    // Stores a change as if deviceId had pushed it; change holds entity, entity_id, deleted, payload, at.
    // Returns its sequence number.
    qint64 addChange(const QString& deviceId, const Json& change);
    void clearChanges();

    bool hasBackup() const { return m_backup.has_value(); }
    QByteArray backup() const { return m_backup.value_or(QByteArray()); }
    qint64 backupUpdatedAt() const { return m_backupUpdatedAt; }
    void setBackup(const QByteArray& bytes, qint64 updatedAtMs);
    void clearBackup();

    // The time stamped on an uploaded backup (default: the system clock).
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }
    // Whether a pull also returns the asking device's own changes (default false).
    void setIncludeOwnChanges(bool include) { m_includeOwn = include; }

    // --- misbehaviour; `times` answers (negative: until cleared), then normal service again
    // Answers with this response instead of handling the request (nothing is stored).
    void overrideAnswer(Endpoint endpoint, HttpResponse response, int times = -1);
    void answerStatus(Endpoint endpoint, int status, const QByteArray& body, int times = -1);
    // Never answers (the connection stays open); nothing is stored.
    void hang(Endpoint endpoint, int times = -1);
    // Closes the connection without answering; nothing is stored.
    void dropConnection(Endpoint endpoint, int times = -1);
    void malformed(Endpoint endpoint, Malformed kind, int times = -1);
    // Handles the request as usual but answers only after delayMs.
    void delay(Endpoint endpoint, int delayMs, int times = -1);
    // Handles the request as usual, then lets edit change the JSON answer (drop a key, give it the wrong kind).
    void editAnswer(Endpoint endpoint, std::function<void(Json&)> edit, int times = -1);
    void clearMisbehaviour();

    static QString pathOf(Endpoint endpoint);

private:
    struct Rule {
        std::optional<HttpResponse> replace;
        std::optional<Malformed> malformed;
        int delayMs = 0;
        std::function<void(Json&)> edit;
        int times = -1;
    };

    HttpResponse handle(const HttpRequest& request);
    std::optional<Endpoint> endpointOf(const HttpRequest& request, bool* wrongMethod) const;
    bool authorized(const HttpRequest& request) const;
    Json push(const HttpRequest& request, HttpResponse* error);
    Json pull(const HttpRequest& request, HttpResponse* error);
    Json upload(const HttpRequest& request, HttpResponse* error);
    void addRule(Endpoint endpoint, Rule rule);
    // The rule for this call, counting it down.
    std::optional<Rule> takeRule(Endpoint endpoint);

    TestHttpServer m_http;
    QString m_token;
    QList<Json> m_changes;
    qint64 m_serverSeq = 0;
    std::optional<QByteArray> m_backup;
    qint64 m_backupUpdatedAt = 0;
    std::function<qint64()> m_nowMs;
    bool m_includeOwn = false;
    QHash<int, Rule> m_rules;
};

} // namespace tavrin::test
