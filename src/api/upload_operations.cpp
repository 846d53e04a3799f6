/*
 * Keeps the upload catalogue as constant data and finds rows in it by name. Constexpr helpers
 * build path segments, the segments form an array for each path, and a table row holds a span over
 * its array beside the upload's other rules. A lookup scans the rows and returns a pointer into
 * the table, valid for the life of the program. Nothing is allocated or changed at run time, so
 * calls need no order or lock.
 */
#include "api/upload_operations.h"

#include <array>

namespace qv::api {
namespace {

// A std::size_t, so the products in the table have the type of max_bytes: 3 * kMiB is 3,145,728.
constexpr std::size_t kMiB = 1024 * 1024;

// The text of a literal is the path word itself; in the two helpers below it names the parameter.
// The text is held as a view, so the argument must outlive the arrays, as the string literals here
// do.
constexpr PathSegment lit(std::string_view text) { return {SegmentKind::Literal, PathValueKind::Index, text}; }
constexpr PathSegment id(std::string_view name) {
  return {SegmentKind::Placeholder, PathValueKind::RecordId, name};
}
// Stands last in the three paths that use it, so no fixed word follows a segment that may be
// absent.
constexpr PathSegment optional_id(std::string_view name) {
  return {SegmentKind::OptionalPlaceholder, PathValueKind::RecordId, name};
}

constexpr PathSegment kShop = id("shop_id");

// shop_id has the kind LargeId here but RecordId in kShop, so the shared constant cannot replace
// this segment.
constexpr std::array kBlogImage{lit("shops"),
                                PathSegment{SegmentKind::Placeholder, PathValueKind::LargeId, "shop_id"},
                                lit("blogs"), lit("upload")};
// The word is "blog" here and "blogs" in the path above; they are separate literals and must not
// be unified.
constexpr std::array kBlogCategoryIcon{lit("shops"), kShop, lit("blog"), lit("categories"), id("category_id"),
                                       lit("icon")};
constexpr std::array kProfileImage{lit("shops"), kShop, lit("profiles"),
                                   PathSegment{SegmentKind::Placeholder, PathValueKind::ProfileType, "type"},
                                   lit("upload")};
constexpr std::array kProductIcon{lit("shops"), kShop,      lit("products"), id("product_id"),
                                  lit("edit"),  lit("upload"), lit("icon")};
constexpr std::array kProductCover{lit("shops"),  kShop,       lit("products"), id("product_id"),
                                   lit("edit"),   lit("upload"), lit("cover"),  optional_id("variant_id")};
// This path and kProductUsdz differ only in "src" and "ios", so a row's path and its media kind
// have to change together.
constexpr std::array kProductGlb{lit("shops"),  kShop,     lit("products"), id("product_id"), lit("edit"),
                                 lit("upload"), lit("ar"), lit("src"),      optional_id("variant_id")};
constexpr std::array kProductUsdz{lit("shops"),  kShop,     lit("products"), id("product_id"), lit("edit"),
                                  lit("upload"), lit("ar"), lit("ios"),      optional_id("variant_id")};
constexpr std::array kProductVideo{lit("shops"), kShop, lit("products"), id("product_id"), lit("videos")};
constexpr std::array kCampaignImage{lit("shops"),        kShop,        lit("campaigns"), id("campaign_id"),
                                    lit("notification"), lit("upload"), lit("image")};
constexpr std::array kCampaignBackground{lit("shops"),        kShop,        lit("campaigns"), id("campaign_id"),
                                         lit("notification"), lit("upload"), lit("bg")};
constexpr std::array kEmailImage{lit("shops"), kShop, lit("emails"), id("email_id"), lit("image")};
constexpr std::array kShopIcon{lit("shops"), kShop, lit("upload"), lit("icon")};
constexpr std::array kShopLogo{lit("shops"), kShop, lit("upload"), lit("logo")};
constexpr std::array kShopFavicon{lit("shops"), kShop, lit("upload"), lit("fav")};
constexpr std::array kPageCover{lit("shops"), kShop, lit("pages"), id("page_id"), lit("upload"), lit("cover-image")};
constexpr std::array kPageImage{lit("shops"),  kShop, lit("pages"), id("page_id"),
                                lit("upload"), lit("content-image")};
constexpr std::array kPageVideo{lit("shops"),  kShop, lit("pages"), id("page_id"),
                                lit("upload"), lit("content-video")};
constexpr std::array kPopupCover{lit("shops"),  kShop, lit("popups"), id("popup_id"),
                                 lit("upload"), lit("cover-image")};
constexpr std::array kPopupImage{lit("shops"),  kShop, lit("popups"), id("popup_id"),
                                 lit("upload"), lit("content-image")};
constexpr std::array kTransportationLogo{lit("shops"), kShop, lit("transportations"), id("transportation_id"),
                                         lit("logo")};
constexpr std::array kElementImage{lit("shops"), kShop, lit("elements"), id("element_id"), lit("image")};

using Kind = UploadMediaKind;

// The row count is written out: one row too many does not compile, but one too few leaves a last
// element with an empty name, which a lookup of "" would find. The path arrays need static storage
// because the rows only view them. A limit above 20 MiB would have no effect, since the content
// check caps it at kUploadCeilingBytes; 20 * kMiB is exactly that cap, and 262'144 is a quarter of
// kMiB.
constexpr std::array<ApiUploadOperation, 21> kUploads{{
    {"shop.blog.image.upload", kBlogImage, "articles", "photo", 2 * kMiB, Kind::Image},
    {"shop.blog-category.icon.upload", kBlogCategoryIcon, "articles", "photo", 2 * kMiB, Kind::Image},
    {"shop.profile.image.upload", kProfileImage, "backoffice:business-profile:write", "photo", 2 * kMiB, Kind::Image},
    {"product.image.icon", kProductIcon, "backoffice:product:write", "photo", 3 * kMiB, Kind::Image},
    {"product.image.cover", kProductCover, "backoffice:product:write", "photo", 3 * kMiB, Kind::Image},
    {"product.ar.glb.upload", kProductGlb, "backoffice:product:write", "file", 20 * kMiB, Kind::GlbModel},
    {"product.ar.usdz.upload", kProductUsdz, "backoffice:product:write", "file", 20 * kMiB, Kind::UsdzModel},
    {"product.video.upload", kProductVideo, "backoffice:product:write", "video", 20 * kMiB, Kind::Video},
    {"marketing.campaign.notification-image", kCampaignImage, "backoffice:shop:write", "photo", 2 * kMiB,
     Kind::Image},
    {"marketing.campaign.notification-bg", kCampaignBackground, "backoffice:shop:write", "photo", 2 * kMiB,
     Kind::Image},
    {"marketing.email.image", kEmailImage, "backoffice:shop:write", "photo", 2 * kMiB, Kind::Image},
    {"shop.image.icon", kShopIcon, "backoffice:shop:write", "photo", 2 * kMiB, Kind::Image},
    {"shop.image.logo", kShopLogo, "backoffice:shop:write", "photo", 1 * kMiB, Kind::Image},
    {"shop.image.fav", kShopFavicon, "backoffice:shop:write", "photo", 2 * kMiB, Kind::Image},
    {"page.cover.upload", kPageCover, "backoffice:page:write", "photo", 2 * kMiB, Kind::Image},
    {"page.content-image.upload", kPageImage, "backoffice:page:write", "photo", 2 * kMiB, Kind::Image},
    {"page.content-video.upload", kPageVideo, "backoffice:page:write", "video", 8 * kMiB, Kind::Video},
    {"popup.cover.upload", kPopupCover, "backoffice:page:write", "photo", 2 * kMiB, Kind::Image},
    {"popup.content-image.upload", kPopupImage, "backoffice:page:write", "photo", 2 * kMiB, Kind::Image},
    {"logistic.transportation.logo", kTransportationLogo, "backoffice:logistic:write", "photo", 262'144,
     Kind::Image},
    {"page.element.image.upload", kElementImage, "backoffice:page:write", "photo", 2 * kMiB, Kind::Image},
}};

}  // namespace

std::span<const ApiUploadOperation> upload_operations() noexcept { return kUploads; }

const ApiUploadOperation* find_upload_operation(std::string_view name) noexcept {
  // Whole names are compared, so "product.image" or another letter case gives nullptr. The names
  // in the table are distinct, so the first match is the only one.
  for (const ApiUploadOperation& operation : kUploads) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

// None of these names has a row in kUploads, so find_upload_operation gives nullptr for them and
// this test has to be asked separately. kReviewAvatarOperation is in neither set.
bool is_settings_upload(std::string_view operation) noexcept {
  return operation == "shop.font.create" || operation == "shop.font.update" ||
         operation == "shop.verification.upload" || operation == "shop.email.template.save-with-images";
}

}  // namespace qv::api
