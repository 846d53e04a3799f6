/*
 * Pins how a route template plus a map of text parameters becomes a list of path segments, how one
 * segment is percent-encoded, and how segments are joined to a base address. Resolution checks the
 * parameter values, while build_request_url encodes each segment as it joins them, so the two are
 * tested with separate inputs. A refusal comes back as an error code: InvalidRequest for a bad
 * segment or value, NotConfigured for an empty base.
 */
#include "api/path_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::api {
namespace {

using K = PathValueKind;
using S = SegmentKind;

// shops/{shop_id}/products/{product_id}/[variant_id]/edit/price
const PathSegment kPriceEdit[] = {
    {S::Literal, K::Index, "shops"},        {S::Placeholder, K::LargeId, "shop_id"},
    {S::Literal, K::Index, "products"},     {S::Placeholder, K::RecordId, "product_id"},
    {S::OptionalPlaceholder, K::RecordId, "variant_id"},
    {S::Literal, K::Index, "edit"},         {S::Literal, K::Index, "price"},
};

struct ResolveCase {
  sync::TextMap params;
  std::vector<std::string> expected;  // empty: refused
};

TEST(PathResolutionTest, PlaceholdersAreCheckedAndOptionalOnesSkipped) {
  const std::vector<std::string> base = {"shops", "7", "products", "12", "edit", "price"};
  // An optional placeholder may be missing or empty and then leaves no segment, but a value that
  // is given must be valid: "07" is refused for its leading zero. Required ones refuse both
  // missing and empty. A parameter the template does not name is ignored unchecked, even "x/y".
  const std::vector<ResolveCase> cases = {
      {{{"shop_id", "7"}, {"product_id", "12"}}, base},
      {{{"shop_id", "7"}, {"product_id", "12"}, {"variant_id", ""}}, base},
      {{{"shop_id", "7"}, {"product_id", "12"}, {"variant_id", "3"}},
       {"shops", "7", "products", "12", "3", "edit", "price"}},
      {{{"shop_id", "7"}, {"product_id", "12"}, {"unused", "x/y"}}, base},
      {{{"shop_id", "7"}, {"product_id", "12"}, {"variant_id", "07"}}, {}},
      {{{"shop_id", "7"}, {"product_id", " 12"}}, {}},
      {{{"shop_id", "7"}}, {}},
      {{{"shop_id", "7"}, {"product_id", ""}}, {}},
      {{{"shop_id", "0"}, {"product_id", "12"}}, {}},
      {{{"shop_id", "7"}, {"product_id", "12/../9"}}, {}},
  };
  for (const ResolveCase& c : cases) {
    const auto result = resolve_path_segments(kPriceEdit, c.params);
    if (c.expected.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), ApiErrorCode::InvalidRequest);
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, c.expected);
    }
  }
}

TEST(PathResolutionTest, DotSegmentValuesAreRefused) {
  // Host names and unique ids admit dots, but never a whole "." or "..".
  const PathSegment segments[] = {{S::Literal, K::Index, "x"}, {S::Placeholder, K::UniqueId, "id"}};
  for (const char* value : {".", ".."}) {
    const auto result = resolve_path_segments(segments, sync::TextMap{{"id", value}});
    ASSERT_FALSE(result.has_value()) << value;
    EXPECT_EQ(result.error(), ApiErrorCode::InvalidRequest);
  }
  // Only a value that is a dot segment as a whole is refused; leading dots followed by other text
  // pass.
  EXPECT_TRUE(resolve_path_segments(segments, sync::TextMap{{"id", "..a"}}).has_value());
}

TEST(PathResolutionTest, PercentEncodesOutsideUnreserved) {
  EXPECT_EQ(percent_encode_segment("aZ09-._~"), "aZ09-._~");
  // The percent sign is escaped too, so text that is already encoded would be encoded a second
  // time.
  EXPECT_EQ(percent_encode_segment("a/b?c#d%e f"), "a%2Fb%3Fc%23d%25e%20f");
  EXPECT_EQ(percent_encode_segment("a:b@c+d"), "a%3Ab%40c%2Bd");
  EXPECT_EQ(percent_encode_segment("\xC3\xA9"), "%C3%A9");
  // The explicit length keeps the NUL byte, which would otherwise end the literal at length 0.
  EXPECT_EQ(percent_encode_segment(std::string_view("\0\x7F", 2)), "%00%7F");
}

TEST(PathResolutionTest, BuildsUrlWithoutDroppingSegments) {
  const std::vector<std::string> segments = {"users", "suggestion", "a+b@x.io"};
  EXPECT_EQ(build_request_url("https://api.test", segments).value(), "https://api.test/users/suggestion/a%2Bb%40x.io");
  // A trailing slash on the base must not double the separator.
  EXPECT_EQ(build_request_url("https://api.test/", segments).value(),
            "https://api.test/users/suggestion/a%2Bb%40x.io");
  // An empty segment is refused, not skipped: dropping it would turn a, "", b into a/b, a
  // different resource.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"a", "", "b"},
                                              std::vector<std::string>{"a", "."},
                                              std::vector<std::string>{"..", "b"}}) {
    const auto url = build_request_url("https://api.test", bad);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), ApiErrorCode::InvalidRequest);
  }
  EXPECT_EQ(build_request_url("", segments).error(), ApiErrorCode::NotConfigured);
}

}  // namespace
}  // namespace qv::api
