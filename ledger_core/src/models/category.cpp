/*
 * Converts a category between a database row and its JSON map. fromRow reads columns by name,
 * toJson writes the same names as keys, and fromJson reads those keys back, so the two JSON
 * methods round-trip a category.
 */
#include "ledger_core/models/category.h"

#include "ledger_core/models/json_fields.h"

using namespace Qt::StringLiterals;

namespace tavrin {

Category Category::fromRow(const DbRow& row) {
    Category c;
    c.id = rowText(row, u"id"_s);
    // A null parent_id means the category has no parent.
    c.parentId = rowOptText(row, u"parent_id"_s);
    c.kind = enumFromDb<CategoryKind>(rowText(row, u"kind"_s));
    c.name = rowText(row, u"name"_s);
    c.icon = rowOptText(row, u"icon"_s);
    c.isDefault = rowBool(row, u"is_default"_s);
    c.sortOrder = rowInt(row, u"sort_order"_s);
    return c;
}

Json Category::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    // An absent parent or icon is written as null rather than left out.
    j["parent_id"] = jsonOrNull(parentId);
    j["kind"] = toStd(dbName(kind));
    j["name"] = toStd(name);
    j["icon"] = jsonOrNull(icon);
    j["is_default"] = isDefault;
    j["sort_order"] = sortOrder;
    return j;
}

Category Category::fromJson(const Json& json) {
    requireJsonObject(json, u"category"_s);
    Category c;
    c.id = jsonText(json, "id");
    c.parentId = jsonOptText(json, "parent_id");
    c.kind = jsonEnum<CategoryKind>(json, "kind");
    c.name = jsonText(json, "name");
    c.icon = jsonOptText(json, "icon");
    c.isDefault = jsonBool(json, "is_default");
    c.sortOrder = jsonInt(json, "sort_order");
    return c;
}

} // namespace tavrin
