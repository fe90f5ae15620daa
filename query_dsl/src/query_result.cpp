/*
 * Converts a query answer between the QueryResult struct and JSON. fromJson first requires the top
 * level to be an object, then reads and kind-checks "evidence" before it reads "query". Because of
 * that order, a result where both are wrong reports evidence. It then reads "rows" and
 * "compare_rows" through the shared readRows helper, and reads the evidence fields last. toJson
 * always writes query, rows and an evidence object, and writes compare_rows only when it is set.
 * Failures are TypeErrors that name the offending key; errors from the query and row readers pass
 * through unchanged.
 */
#include "query_dsl/query_result.h"

#include "query_dsl/json_reading.h"
#include "query_dsl/query_json_texts.h"

namespace tavrin {

using namespace query_json;

namespace {

// Absent gives nothing; otherwise a list of row objects.
QList<QueryRow> readRows(const Json& value, QLatin1StringView key) {
    // Callers reach this only when the key is present, so here "absent" never happens; any present
    // value that is not an array, including null, fails with "<key> must be list".
    if (!value.is_array()) {
        throw TypeError(key + kMustBeList);
    }
    QList<QueryRow> rows;
    // The array size is known up front, so the list is sized once instead of growing row by row.
    rows.reserve(static_cast<qsizetype>(value.size()));
    for (const Json& element : value) {
        if (!element.is_object()) {
            throw TypeError(key + kMustBeListOfObjects);
        }
        // A bad member inside a row is reported by QueryRow::fromJson under the row's own key (for
        // example "key must be string"), not under "rows".
        rows.append(QueryRow::fromJson(element));
    }
    return rows;
}

Json writeRows(const QList<QueryRow>& rows) {
    Json out = Json::array();
    for (const QueryRow& row : rows) {
        out.push_back(row.toJson());
    }
    return out;
}

} // namespace

QueryResult QueryResult::fromJson(const Json& json) {
    detail::requireObject(json, kResult);
    QueryResult result;

    // The evidence is kind-checked here, before the query, so {"query":1,"evidence":1} reports
    // evidence. Its fields are only read at the end.
    const auto evidenceIt = json.find(detail::stdKey(kEvidence));
    const Json* evidence = nullptr;
    if (evidenceIt != json.end()) {
        evidence = &detail::requireObject(*evidenceIt, kEvidence);
    }

    const auto queryIt = json.find(detail::stdKey(kQuery));
    // A missing query gets the same "must be object" message as a query of the wrong kind.
    if (queryIt == json.end()) {
        throw TypeError(kQuery + kMustBeObject);
    }
    // The stored query is read with every QueryDsl check, so a saved result whose query is no
    // longer valid fails here with that reader's FormatError.
    result.query = QueryDsl::fromJson(detail::requireObject(*queryIt, kQuery));

    // "rows" is looked up with find, so an explicit null reaches readRows and fails; when the key
    // is absent, rows stays empty.
    if (const auto it = json.find(detail::stdKey(kRows)); it != json.end()) {
        result.rows = readRows(*it, kRows);
    }
    // "compare_rows" goes through detail::field, and a null there reads as absent (see
    // resultReadingDefaults). This keeps "no comparison" (nullopt) apart from "comparison with no
    // rows" (an empty list).
    if (const Json* compare = detail::field(json, kCompareRows)) {
        result.compareRows = readRows(*compare, kCompareRows);
    }

    // Evidence fields are read after both row lists, so a bad compare_rows is reported before bad
    // transaction ids. Ids are read before matched_count.
    if (evidence != nullptr) {
        if (const auto it = evidence->find(detail::stdKey(kTransactionIds)); it != evidence->end()) {
            if (!it->is_array()) {
                throw TypeError(kEvidenceTransactionIds + kMustBeList);
            }
            // The first non-text id stops the read with a TypeError; ids already appended are
            // dropped along with the partial result.
            for (const Json& id : *it) {
                if (!id.is_string()) {
                    throw TypeError(kEvidenceTransactionIds + kMustBeListOfStrings);
                }
                result.transactionIds.append(fromStd(id.get_ref<const std::string&>()));
            }
        }
        if (const auto it = evidence->find(detail::stdKey(kMatchedCount)); it != evidence->end()) {
            // The count is truncated toward zero by requireTruncatedInt; the tests read 250.9 as
            // 250.
            result.matchedCount = detail::requireTruncatedInt(*it, kEvidenceMatchedCount);
        }
    }
    return result;
}

Json QueryResult::toJson() const {
    Json out = Json::object();
    out[detail::stdKey(kQuery)] = query.toJson();
    out[detail::stdKey(kRows)] = writeRows(rows);
    // A set but empty comparison is still written, as [], so it reads back as an empty list rather
    // than as no comparison.
    if (compareRows) {
        out[detail::stdKey(kCompareRows)] = writeRows(*compareRows);
    }
    // Evidence is always written, even with no ids and a count of 0, so every written result
    // carries both evidence keys.
    Json evidence = Json::object();
    evidence[detail::stdKey(kTransactionIds)] = detail::textList(transactionIds);
    evidence[detail::stdKey(kMatchedCount)] = matchedCount;
    out[detail::stdKey(kEvidence)] = std::move(evidence);
    return out;
}

} // namespace tavrin
