#pragma once

#include <QLatin1StringView>

// Keys of the query, filter, range, row and result JSON, and the texts of the readers' failures.
// Code and tests share these; messages are built as key + suffix ("metric" + " must be a string").
namespace tavrin::query_json {

// Query keys, in the order they are written.
inline constexpr QLatin1StringView kMetric{"metric"};
inline constexpr QLatin1StringView kType{"type"};
inline constexpr QLatin1StringView kTypes{"types"}; // read when "type" is absent or null
inline constexpr QLatin1StringView kTimeRange{"time_range"};
inline constexpr QLatin1StringView kGroupBy{"group_by"};
inline constexpr QLatin1StringView kFilter{"filter"};
inline constexpr QLatin1StringView kCompareTo{"compare_to"};
inline constexpr QLatin1StringView kLimit{"limit"};
inline constexpr QLatin1StringView kOrder{"order"};
inline constexpr QLatin1StringView kDesc{"desc"};
inline constexpr QLatin1StringView kAsc{"asc"};

// Range keys.
inline constexpr QLatin1StringView kFrom{"from"};
inline constexpr QLatin1StringView kTo{"to"};

// Filter keys, bare and with the prefix their messages carry.
inline constexpr QLatin1StringView kCategoryIds{"category_ids"};
inline constexpr QLatin1StringView kAccountIds{"account_ids"};
inline constexpr QLatin1StringView kMerchantLike{"merchant_like"};
inline constexpr QLatin1StringView kTags{"tags"};
inline constexpr QLatin1StringView kFilterCategoryIds{"filter.category_ids"};
inline constexpr QLatin1StringView kFilterAccountIds{"filter.account_ids"};
inline constexpr QLatin1StringView kFilterMerchantLike{"filter.merchant_like"};
inline constexpr QLatin1StringView kFilterTags{"filter.tags"};

// Row keys.
inline constexpr QLatin1StringView kKey{"key"};
inline constexpr QLatin1StringView kLabel{"label"};
inline constexpr QLatin1StringView kCurrency{"currency"};
inline constexpr QLatin1StringView kValueMinor{"value_minor"};
inline constexpr QLatin1StringView kValue{"value"};
inline constexpr QLatin1StringView kCount{"count"};
inline constexpr QLatin1StringView kTransactionId{"transaction_id"};

// Result keys.
inline constexpr QLatin1StringView kQuery{"query"};
inline constexpr QLatin1StringView kRows{"rows"};
inline constexpr QLatin1StringView kCompareRows{"compare_rows"};
inline constexpr QLatin1StringView kEvidence{"evidence"};
inline constexpr QLatin1StringView kTransactionIds{"transaction_ids"};
inline constexpr QLatin1StringView kMatchedCount{"matched_count"};
inline constexpr QLatin1StringView kEvidenceTransactionIds{"evidence.transaction_ids"};
inline constexpr QLatin1StringView kEvidenceMatchedCount{"evidence.matched_count"};
// Names of whole documents in the messages about their kind.
inline constexpr QLatin1StringView kRow{"row"};
inline constexpr QLatin1StringView kResult{"result"};

// Text forms of the enumerations: the prefix and the value name.
inline constexpr QLatin1StringView kMetricTextPrefix{"Metric."};
inline constexpr QLatin1StringView kGroupByTextPrefix{"GroupBy."};

// Format errors.
inline constexpr QLatin1StringView kMustBeString{" must be a string"};
inline constexpr QLatin1StringView kUnknownValue{": unknown value "};
inline constexpr QLatin1StringView kMustBeListOfStrings{" must be a list of strings"};
inline constexpr QLatin1StringView kTypeMustNotBeEmpty{"type must not be empty"};
inline constexpr QLatin1StringView kRangeShape{"time_range.from/to must be yyyy-MM-dd"};
inline constexpr QLatin1StringView kRangeOrder{"time_range.from > to"};
inline constexpr QLatin1StringView kOutOfRange{" is out of range"};

// Type errors.
inline constexpr QLatin1StringView kMustBeObject{" must be an object"};
inline constexpr QLatin1StringView kMustBeNumber{" must be a number"};
inline constexpr QLatin1StringView kMustBeStringOrNull{" must be a string or null"};
inline constexpr QLatin1StringView kMustBeList{" must be a list"};
inline constexpr QLatin1StringView kMustBeListOfObjects{" must be a list of objects"};

} // namespace tavrin::query_json
