/*
 * Implements an in-memory sync server for tests on top of the HTTP helper, whose handler sends
 * every request to handle. handle maps path and method to an endpoint (otherwise 404 or 405) and
 * takes any misbehaviour rule for it. It then checks the token (except for health) and lets push,
 * pull or upload build a JSON body or fill an error answer. The rule's edit, malformed body and
 * delay are applied last. Stored changes, the sequence counter and the backup are shared by these
 * handlers and by the public setters that tests call directly.
 */
#include "test_support/sync_test_server.h"

#include <QDateTime>

#include <algorithm>

namespace tavrin::test {

namespace {

HttpResponse jsonAnswer(const Json& body, int status = 200) {
    return HttpResponse::json(dumpJsonUtf8(body), status);
}

HttpResponse errorAnswer(int status, const QString& message) {
    Json body = Json::object();
    body["error"] = message.toStdString();
    return jsonAnswer(body, status);
}

// Strict JSON reading of a request body: invalid UTF-8 is an error here, not a replacement character.
std::optional<Json> readJson(const QByteArray& body) {
    try {
        // Any parse exception becomes nullopt, which push answers with 400.
        return Json::parse(body.toStdString());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// A whole number written in decimal digits only ("0", "17"), as a pull's query values are.
std::optional<qint64> readCount(const QString& text) {
    // Only ASCII digits pass, so "-1", "+5", " 7" and the empty string are all refused before
    // conversion.
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // ok is false when the digits overflow qint64, for example twenty nines, so that also gives
    // nullopt.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// What a pushed change must look like: the wire form and nothing else.
QString pushedChangeProblem(const Json& change) {
    if (!change.is_object()) {
        return QStringLiteral("change is not an object");
    }
    // A key outside this list rejects the change, so a client that sends its own "seq" or
    // "device_id" gets "unexpected key seq".
    static const char* const allowed[] = {"entity", "entity_id", "deleted", "payload", "at"};
    for (auto it = change.begin(); it != change.end(); ++it) {
        if (std::none_of(std::begin(allowed), std::end(allowed), [&](const char* k) { return it.key() == k; })) {
            return QStringLiteral("unexpected key ") + QString::fromStdString(it.key());
        }
    }
    // The checks run in a fixed order and only the first failure is reported: a change lacking
    // both entity and at is named by its entity.
    if (!change.contains("entity") || !change["entity"].is_string() || change["entity"].get<std::string>().empty()) {
        return QStringLiteral("entity must be a non-empty text");
    }
    if (!change.contains("entity_id") || !change["entity_id"].is_string() ||
        change["entity_id"].get<std::string>().empty()) {
        return QStringLiteral("entity_id must be a non-empty text");
    }
    if (!change.contains("deleted") || !change["deleted"].is_boolean()) {
        return QStringLiteral("deleted must be a boolean");
    }
    // The key must be present even when its value is null; a missing payload fails like one of the
    // wrong kind.
    if (!change.contains("payload") || !(change["payload"].is_object() || change["payload"].is_null())) {
        return QStringLiteral("payload must be an object or null");
    }
    // Only a JSON integer passes; 1.5 or "17" fail.
    if (!change.contains("at") || !change["at"].is_number_integer()) {
        return QStringLiteral("at must be an integer");
    }
    // An empty string means the change is acceptable.
    return {};
}

} // namespace

SyncTestServer::SyncTestServer(QString token, QObject* parent)
    : QObject(parent), m_token(std::move(token)), m_nowMs([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    m_http.setHandler([this](const HttpRequest& request) { return handle(request); });
}

QString SyncTestServer::pathOf(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::Health:
        return QStringLiteral("/healthz");
    case Endpoint::Push:
        return QStringLiteral("/api/v1/sync/push");
    case Endpoint::Pull:
        return QStringLiteral("/api/v1/sync/pull");
    case Endpoint::BackupUpload:
    case Endpoint::BackupDownload:
        // Upload and download share one path and differ only by method, which endpointOf resolves.
        return QStringLiteral("/api/v1/backup");
    }
    return {};
}

std::optional<SyncTestServer::Endpoint> SyncTestServer::endpointOf(const HttpRequest& request,
                                                                   bool* wrongMethod) const {
    *wrongMethod = false;
    const QByteArray& m = request.method;
    const QString& p = request.path;
    auto pick = [&](bool methodFits, Endpoint e) -> std::optional<Endpoint> {
        if (methodFits) {
            return e;
        }
        *wrongMethod = true;
        return std::nullopt;
    };
    if (p == pathOf(Endpoint::Health)) {
        return pick(m == "GET", Endpoint::Health);
    }
    if (p == pathOf(Endpoint::Push)) {
        return pick(m == "POST", Endpoint::Push);
    }
    if (p == pathOf(Endpoint::Pull)) {
        return pick(m == "GET", Endpoint::Pull);
    }
    if (p == pathOf(Endpoint::BackupUpload)) {
        // PUT means upload. Any other method goes to pick, which accepts only GET as download and
        // flags the rest, so DELETE on the backup path gets 405.
        if (m == "PUT") {
            return Endpoint::BackupUpload;
        }
        return pick(m == "GET", Endpoint::BackupDownload);
    }
    // Unknown path: nullopt with wrongMethod still false, which handle answers with 404.
    return std::nullopt;
}

QList<HttpRequest> SyncTestServer::requestsTo(Endpoint endpoint) const {
    QList<HttpRequest> out;
    for (const HttpRequest& r : m_http.requests()) {
        bool wrongMethod = false;
        // Requests answered 404 or 405 give nullopt and never match any endpoint; wrongMethod is
        // not used here.
        if (endpointOf(r, &wrongMethod) == endpoint) {
            out.append(r);
        }
    }
    return out;
}

bool SyncTestServer::authorized(const HttpRequest& request) const {
    // Exact byte comparison, so the word, its case and the single space must all match: "bearer
    // test-token" is refused.
    return request.header("authorization") == QByteArray("Bearer ") + m_token.toUtf8();
}

qint64 SyncTestServer::addChange(const QString& deviceId, const Json& change) {
    Json stored = Json::object();
    // Pre-increment: the first change after construction or clearChanges gets seq 1.
    stored["seq"] = ++m_serverSeq;
    if (change.is_object()) {
        for (auto it = change.begin(); it != change.end(); ++it) {
            // Incoming seq and device_id are dropped so the server's values always win; every
            // other key is copied without checks.
            if (it.key() != "seq" && it.key() != "device_id") {
                stored[it.key()] = it.value();
            }
        }
    }
    stored["device_id"] = deviceId.toStdString();
    // Append order equals seq order, which lets pull scan from the front and stop at the first
    // change beyond a full page.
    m_changes.append(stored);
    return m_serverSeq;
}

void SyncTestServer::clearChanges() {
    m_changes.clear();
    // Numbering restarts at 1 after clearing.
    m_serverSeq = 0;
}

void SyncTestServer::setBackup(const QByteArray& bytes, qint64 updatedAtMs) {
    m_backup = bytes;
    m_backupUpdatedAt = updatedAtMs;
}

void SyncTestServer::clearBackup() {
    m_backup.reset();
    m_backupUpdatedAt = 0;
}

void SyncTestServer::addRule(Endpoint endpoint, Rule rule) {
    // insert replaces any earlier rule for the endpoint, so only the latest misbehaviour applies:
    // a delay set after a hang removes the hang.
    m_rules.insert(static_cast<int>(endpoint), std::move(rule));
}

void SyncTestServer::overrideAnswer(Endpoint endpoint, HttpResponse response, int times) {
    Rule rule;
    rule.replace = std::move(response);
    rule.times = times;
    addRule(endpoint, std::move(rule));
}

void SyncTestServer::answerStatus(Endpoint endpoint, int status, const QByteArray& body, int times) {
    HttpResponse r = HttpResponse::text(body, status);
    overrideAnswer(endpoint, r, times);
}

void SyncTestServer::hang(Endpoint endpoint, int times) {
    HttpResponse r;
    r.hang = true;
    overrideAnswer(endpoint, r, times);
}

void SyncTestServer::dropConnection(Endpoint endpoint, int times) {
    HttpResponse r;
    r.dropConnection = true;
    overrideAnswer(endpoint, r, times);
}

void SyncTestServer::malformed(Endpoint endpoint, Malformed kind, int times) {
    Rule rule;
    rule.malformed = kind;
    rule.times = times;
    addRule(endpoint, std::move(rule));
}

void SyncTestServer::delay(Endpoint endpoint, int delayMs, int times) {
    Rule rule;
    rule.delayMs = delayMs;
    rule.times = times;
    addRule(endpoint, std::move(rule));
}

void SyncTestServer::editAnswer(Endpoint endpoint, std::function<void(Json&)> edit, int times) {
    Rule rule;
    rule.edit = std::move(edit);
    rule.times = times;
    addRule(endpoint, std::move(rule));
}

void SyncTestServer::clearMisbehaviour() {
    m_rules.clear();
}

std::optional<SyncTestServer::Rule> SyncTestServer::takeRule(Endpoint endpoint) {
    const auto it = m_rules.find(static_cast<int>(endpoint));
    if (it == m_rules.end()) {
        return std::nullopt;
    }
    // Copied before the count-down, so the caller still gets the rule on its last use.
    Rule rule = it.value();
    // Only a positive count is decremented; the rule is removed when it reaches zero. With times
    // 2, two answers use it and the third is normal. Zero or negative counts never change, so such
    // a rule stays until cleared.
    if (it->times > 0 && --it->times == 0) {
        m_rules.erase(it);
    }
    return rule;
}

HttpResponse SyncTestServer::handle(const HttpRequest& request) {
    bool wrongMethod = false;
    const std::optional<Endpoint> endpoint = endpointOf(request, &wrongMethod);
    if (!endpoint) {
        return wrongMethod ? errorAnswer(405, QStringLiteral("method not allowed"))
                           : errorAnswer(404, QStringLiteral("not found"));
    }
    // Taken before the token check, so a replaced answer goes out even without a token and still
    // uses up one count; 404 and 405 answers use none.
    const std::optional<Rule> rule = takeRule(*endpoint);
    // A replaced answer skips all handling: nothing is stored, and any wait comes from the
    // response's own fields.
    if (rule && rule->replace) {
        return *rule->replace;
    }

    HttpResponse answer;
    Json body;
    bool jsonBody = true;
    if (*endpoint != Endpoint::Health && !authorized(request)) {
        answer = errorAnswer(401, QStringLiteral("unauthorized"));
        // Marking the body as not JSON keeps the rule's edit away from the 401 body.
        jsonBody = false;
    } else {
        HttpResponse error;
        // Status 0 means no error; push, pull and upload overwrite this with a real response when
        // they fail.
        error.status = 0;
        switch (*endpoint) {
        case Endpoint::Health:
            body = Json::object();
            body["ok"] = true;
            break;
        case Endpoint::Push:
            body = push(request, &error);
            break;
        case Endpoint::Pull:
            body = pull(request, &error);
            break;
        case Endpoint::BackupUpload:
            body = upload(request, &error);
            break;
        case Endpoint::BackupDownload:
            // Download answers raw bytes, so edit never runs for it, though a malformed rule still
            // can.
            jsonBody = false;
            if (!m_backup) {
                error = errorAnswer(404, QStringLiteral("no backup"));
            } else {
                answer.status = 200;
                answer.contentType = "application/octet-stream";
                answer.body = *m_backup;
            }
            break;
        }
        if (error.status != 0) {
            answer = error;
            jsonBody = false;
        } else if (jsonBody) {
            // edit runs on the body before it is serialised, and only for successful JSON answers.
            if (rule && rule->edit) {
                rule->edit(body);
            }
            answer = jsonAnswer(body);
        }
    }

    // Only 2xx answers are corrupted; an error such as 401 or 400 keeps its body.
    if (rule && rule->malformed && answer.status >= 200 && answer.status < 300) {
        switch (*rule->malformed) {
        case Malformed::NotJson:
            answer.contentType = "text/html";
            answer.body = "<html><body>502 Bad Gateway</body></html>";
            break;
        case Malformed::NotObject:
            answer.body = "[1, 2, 3]";
            break;
        case Malformed::InvalidUtf8:
            answer.body = "{\"error\": \"\xff\xfe\", \"accepted\": 0}";
            break;
        case Malformed::TruncatedJson:
            // Keeps the first half of the bytes: 20 bytes become 10 and 21 also become 10.
            answer.body = answer.body.left(answer.body.size() / 2);
            break;
        }
    }
    // Rules made by malformed, editAnswer or overrideAnswer carry delayMs 0, so only delay rules
    // add a wait here.
    if (rule) {
        answer.delayMs = rule->delayMs;
    }
    return answer;
}

Json SyncTestServer::push(const HttpRequest& request, HttpResponse* error) {
    // A prefix test, so parameters such as "; charset=utf-8" are allowed.
    if (!request.header("content-type").startsWith("application/json")) {
        *error = errorAnswer(415, QStringLiteral("push needs application/json"));
        return {};
    }
    const std::optional<Json> parsed = readJson(request.body);
    if (!parsed || !parsed->is_object()) {
        *error = errorAnswer(400, QStringLiteral("body must be a JSON object"));
        return {};
    }
    const Json& doc = *parsed;
    if (!doc.contains("device_id") || !doc["device_id"].is_string() || doc["device_id"].get<std::string>().empty()) {
        *error = errorAnswer(400, QStringLiteral("device_id must be a non-empty text"));
        return {};
    }
    if (!doc.contains("changes") || !doc["changes"].is_array()) {
        *error = errorAnswer(400, QStringLiteral("changes must be a list"));
        return {};
    }
    // Check the whole batch before storing any of it.
    for (const Json& change : doc["changes"]) {
        const QString problem = pushedChangeProblem(change);
        if (!problem.isEmpty()) {
            *error = errorAnswer(400, problem);
            return {};
        }
    }
    const QString deviceId = QString::fromStdString(doc["device_id"].get<std::string>());
    // The changes get consecutive sequence numbers in list order. An empty list stores nothing and
    // answers accepted 0 with the current server_seq.
    for (const Json& change : doc["changes"]) {
        addChange(deviceId, change);
    }
    Json answer = Json::object();
    answer["accepted"] = doc["changes"].size();
    answer["server_seq"] = m_serverSeq;
    return answer;
}

Json SyncTestServer::pull(const HttpRequest& request, HttpResponse* error) {
    // Fully decoded, so percent escapes in the id are resolved before it is compared with stored
    // device ids.
    const QString deviceId = request.query.queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded);
    if (deviceId.isEmpty()) {
        *error = errorAnswer(400, QStringLiteral("device_id is required"));
        return {};
    }
    qint64 since = 0;
    if (request.query.hasQueryItem(QStringLiteral("since"))) {
        const std::optional<qint64> v = readCount(request.query.queryItemValue(QStringLiteral("since")));
        if (!v) {
            *error = errorAnswer(400, QStringLiteral("since must be a whole number"));
            return {};
        }
        since = *v;
    }
    // Without a limit the page holds up to DefaultPullLimit changes; a given limit must lie from 1
    // to MaxPullLimit.
    qint64 limit = DefaultPullLimit;
    if (request.query.hasQueryItem(QStringLiteral("limit"))) {
        const std::optional<qint64> v = readCount(request.query.queryItemValue(QStringLiteral("limit")));
        if (!v || *v < 1 || *v > MaxPullLimit) {
            *error = errorAnswer(400, QStringLiteral("limit must be from 1 to %1").arg(MaxPullLimit));
            return {};
        }
        limit = *v;
    }

    Json page = Json::array();
    bool hasMore = false;
    qint64 lastSeq = since;
    for (const Json& change : m_changes) {
        const qint64 seq = change["seq"].get<qint64>();
        if (seq <= since) {
            continue;
        }
        const bool own = change.value("device_id", std::string()) == deviceId.toStdString();
        if (own && !m_includeOwn) {
            continue;
        }
        // An eligible change found after the page is full sets has_more without being added. With
        // limit 2 and eligible seqs 3, 4 and 5, the page holds 3 and 4 and has_more is true.
        if (static_cast<qint64>(page.size()) == limit) {
            hasMore = true;
            break;
        }
        page.push_back(change);
        lastSeq = seq;
    }
    Json answer = Json::object();
    answer["server_seq"] = m_serverSeq;
    answer["changes"] = page;
    // A full page stops at its last change; otherwise everything up to the server's sequence has been seen.
    answer["next_since"] = hasMore ? lastSeq : std::max(since, m_serverSeq);
    answer["has_more"] = hasMore;
    return answer;
}

Json SyncTestServer::upload(const HttpRequest& request, HttpResponse* error) {
    if (!request.header("content-type").startsWith("application/octet-stream")) {
        *error = errorAnswer(415, QStringLiteral("backup upload needs application/octet-stream"));
        return {};
    }
    if (request.body.isEmpty()) {
        *error = errorAnswer(400, QStringLiteral("empty backup"));
        return {};
    }
    // Stamped through m_nowMs, so a test using setClock gets a fixed updated_at.
    setBackup(request.body, m_nowMs());
    Json answer = Json::object();
    // Byte length of the stored upload.
    answer["size"] = m_backup->size();
    answer["updated_at"] = m_backupUpdatedAt;
    return answer;
}

} // namespace tavrin::test
