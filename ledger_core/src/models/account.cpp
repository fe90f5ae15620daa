/*
 * Converts an account between a database row and its JSON map. fromRow reads columns by name,
 * toJson writes the same names as keys, and fromJson reads those keys back, so an account passed
 * through toJson and fromJson compares equal.
 */
#include "ledger_core/models/account.h"

#include "ledger_core/models/json_fields.h"

using namespace Qt::StringLiterals;

namespace tavrin {

Account Account::fromRow(const DbRow& row) {
    Account a;
    a.id = rowText(row, u"id"_s);
    a.name = rowText(row, u"name"_s);
    // type is stored as its database name and mapped back through enumFromDb.
    a.type = enumFromDb<AccountType>(rowText(row, u"type"_s));
    a.currency = rowText(row, u"currency"_s);
    a.initialBalanceMinor = rowInt(row, u"initial_balance_minor"_s);
    a.institution = rowOptText(row, u"institution"_s);
    a.icon = rowOptText(row, u"icon"_s);
    a.isArchived = rowBool(row, u"is_archived"_s);
    a.sortOrder = rowInt(row, u"sort_order"_s);
    return a;
}

Json Account::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["type"] = toStd(dbName(type));
    j["currency"] = toStd(currency);
    j["initial_balance_minor"] = initialBalanceMinor;
    // An absent institution or icon is written as null, so every key is present in the map.
    j["institution"] = jsonOrNull(institution);
    j["icon"] = jsonOrNull(icon);
    j["is_archived"] = isArchived;
    j["sort_order"] = sortOrder;
    return j;
}

Account Account::fromJson(const Json& json) {
    // Fails for a non-object before any field is read.
    requireJsonObject(json, u"account"_s);
    Account a;
    a.id = jsonText(json, "id");
    a.name = jsonText(json, "name");
    a.type = jsonEnum<AccountType>(json, "type");
    a.currency = jsonText(json, "currency");
    a.initialBalanceMinor = jsonInt(json, "initial_balance_minor");
    a.institution = jsonOptText(json, "institution");
    a.icon = jsonOptText(json, "icon");
    a.isArchived = jsonBool(json, "is_archived");
    a.sortOrder = jsonInt(json, "sort_order");
    return a;
}

} // namespace tavrin
