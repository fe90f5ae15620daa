/*
 * Converts a QueryFilter between its JSON object and its fields, and tells whether the filter
 * restricts anything. fromJson checks the object's kind first, then reads each key through the
 * shared detail helpers with the prefixed key name for their messages; toJson writes only the
 * parts that are set.
 */
#include "query_dsl/query_filter.h"

#include "query_dsl/json_reading.h"
#include "query_dsl/query_json_texts.h"

namespace tavrin {

using namespace query_json;

const QueryFilter& QueryFilter::empty() {
    static const QueryFilter filter;
    return filter;
}

// A merchant text counts once it is present, so a filter whose merchant text is "" is not empty.
bool QueryFilter::isEmpty() const {
    return categoryIds.isEmpty() && accountIds.isEmpty() && !merchantLike.has_value() && tags.isEmpty();
}

QueryFilter QueryFilter::fromJson(const Json& json) {
    detail::requireObject(json, kFilter);
    QueryFilter filter;
    filter.categoryIds = detail::strList(detail::field(json, kCategoryIds), kFilterCategoryIds);
    filter.accountIds = detail::strList(detail::field(json, kAccountIds), kFilterAccountIds);
    // When field gives a pointer, the value must be a JSON string; any other kind throws TypeError
    // naming "filter.merchant_like".
    if (const Json* merchant = detail::field(json, kMerchantLike)) {
        if (!merchant->is_string()) {
            throw TypeError(kFilterMerchantLike + kMustBeStringOrNull);
        }
        // get_ref is valid here only because is_string was checked just above; for another kind it
        // would throw.
        filter.merchantLike = fromStd(merchant->get_ref<const std::string&>());
    }
    filter.tags = detail::strList(detail::field(json, kTags), kFilterTags);
    return filter;
}

Json QueryFilter::toJson() const {
    Json out = Json::object();
    if (!categoryIds.isEmpty()) {
        out[detail::stdKey(kCategoryIds)] = detail::textList(categoryIds);
    }
    if (!accountIds.isEmpty()) {
        out[detail::stdKey(kAccountIds)] = detail::textList(accountIds);
    }
    // Written whenever present, even as "", so an empty merchant text survives a write and a read.
    if (merchantLike) {
        out[detail::stdKey(kMerchantLike)] = toStd(*merchantLike);
    }
    if (!tags.isEmpty()) {
        out[detail::stdKey(kTags)] = detail::textList(tags);
    }
    return out;
}

} // namespace tavrin
