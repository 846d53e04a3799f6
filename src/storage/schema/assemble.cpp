// Builds the account database's migration list from the table families'
// fragments. The list is assembled once per process; its texts are then
// immutable for the life of the process.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "storage/migrations.h"
#include "storage/schema/schema.h"

namespace qv::storage {
namespace {

// One entry per migration, in the order they are handed out. The array's size is written by hand:
// a new entry needs it raised, and a size larger than the list would add blank entries with
// version 0.
struct VersionName {
  std::int64_t version;
  std::string_view description;
};

// Version 7 was never released; its number stays unused.
constexpr std::array<VersionName, 76> kVersions{{
    {1, "create_offline_sync_schema"},
    {2, "create_customer_local_index"},
    {3, "create_sync_engine_schema"},
    {4, "create_safe_order_projections_and_resource_generations"},
    {5, "create_privacy_first_mcp_log_retention"},
    {6, "create_safe_category_and_variant_projections"},
    {8, "create_typed_shop_data_analytics"},
    {9, "create_typed_content_resource_projections"},
    {10, "create_typed_incentive_resource_projections"},
    {11, "create_typed_logistics_resource_projections"},
    {12, "create_privacy_scoped_customer_automation_projections"},
    {13, "create_sensitive_sync_opt_in"},
    {14, "create_typed_extended_catalog_projections"},
    {15, "create_typed_commerce_profile_projections"},
    {16, "create_typed_communications_ai_projections"},
    {17, "make_webhook_sensitive_payload_optional"},
    {18, "decouple_independently_fetched_projection_resources"},
    {19, "preserve_product_vendor_id"},
    {20, "align_category_text_contract"},
    {21, "create_sync_diagnostics"},
    {22, "create_order_process_center"},
    {23, "create_shop_settings"},
    {24, "create_custom_codes"},
    {25, "create_order_buyer_and_chat"},
    {26, "create_order_payment_rail"},
    {27, "create_product_insights_and_vendors"},
    {28, "add_product_ar_models"},
    {29, "add_order_guest_email_mask"},
    {30, "full_buyer_identity_by_default"},
    {31, "order_sealed_guest_identity"},
    {32, "order_secure_payload_pair"},
    {33, "split_buyer_identity_mirror"},
    {34, "order_calculation_detail"},
    {35, "lossless_sync_mirror"},
    {36, "order_detail_snapshots"},
    {37, "order_local_writes"},
    {38, "order_payment_instrument"},
    {39, "incentive_codes_in_the_mirror"},
    {40, "order_campaign_link"},
    {41, "affiliate_cache"},
    {42, "stream_cache"},
    {43, "product_media_cache"},
    {44, "replay_products_for_attributes"},
    {45, "product_images_videos_ratings"},
    {46, "replay_pages_for_draft_metadata"},
    {47, "velmora_cache"},
    {48, "page_draft_metadata"},
    {49, "webhook_optional_origin"},
    {50, "settings_assets_cache"},
    {51, "settings_assets_authorization"},
    {52, "customer_inbox_cache"},
    {53, "staff_management_cache"},
    {54, "review_sources_cache"},
    {55, "catalog_read_indexes_and_live_product_count"},
    {56, "product_list_runs"},
    {57, "extended_catalog_mends"},
    {58, "vendor_offer_live_counts"},
    {59, "content_list_indexes"},
    {60, "local_record_counts"},
    {61, "content_list_runs"},
    {62, "operations_list_indexes"},
    {63, "order_list_counts"},
    {64, "operations_list_counts"},
    {65, "customer_activity_index"},
    {66, "customer_list_runs"},
    {67, "mcp_request_log_windows"},
    {68, "incentive_list_indexes"},
    {69, "incentive_list_runs"},
    {70, "order_operations_list_runs"},
    {71, "canonical_extended_catalog_references"},
    {73, "mcp_request_log_search_texts"},
    {74, "canonical_record_runs"},
    {75, "covering_catalog_list_indexes_and_vendor_offer_runs"},
    {76, "stream_cache_change_marks"},
    {77, "order_list_fragments"},
    {78, "order_list_rows"},
}};

// Keeps the SQL texts next to the migrations built from them, so both live equally long. Moving
// the struct moves the vectors' buffers as a whole, and the strings stay where they are.
struct Assembled {
  std::vector<std::string> texts;
  std::vector<Migration> migrations;
};

// Joins the fragments into one text per listed version. The version list decides what exists: a
// fragment whose version is not in it is not picked up, and a version without fragments gets an
// empty text.
Assembled assemble() {
  std::vector<schema::Fragment> all;
  for (auto family : {schema::sync_bookkeeping_fragments(), schema::catalog_fragments(),
                      schema::content_customer_fragments(), schema::order_logistics_fragments(),
                      schema::incentive_settings_fragments(),
                      schema::communications_profile_fragments(),
                      schema::operations_list_fragments(), schema::incentive_list_run_fragments(),
                      schema::list_seek_run_fragments()}) {
    all.insert(all.end(), family.begin(), family.end());
  }
  // Within a version the order field decides, so a fragment that needs a table from another family
  // must have the higher number. Fragments equal in both keep the order of the family list above,
  // because the sort is stable; reordering that list can therefore change a migration's text.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.version != b.version ? a.version < b.version : a.order < b.order;
  });

  Assembled out;
  out.texts.reserve(kVersions.size());
  for (const auto& v : kVersions) {
    std::string text;
    for (const auto& f : all) {
      if (f.version != v.version) continue;
      text.append(f.sql);
      // Keeps the last line of one fragment from running into the first line of the next, which
      // matters when it ends in a line comment. "A;" followed by "B;" gives two lines, and a
      // fragment that already ends in a newline gets no second one.
      if (!text.empty() && text.back() != '\n') text.push_back('\n');
    }
    out.texts.push_back(std::move(text));
  }
  out.migrations.reserve(kVersions.size());
  // Runs only after all texts are in place, so the text vector no longer grows while entries are
  // made from it. Both lists share the index i.
  for (std::size_t i = 0; i < kVersions.size(); ++i) {
    out.migrations.push_back({kVersions[i].version, kVersions[i].description, out.texts[i]});
  }
  return out;
}

}  // namespace

std::span<const Migration> account_migrations() noexcept {
  // A function-local static is built on the first call, and other threads calling meanwhile wait
  // for it. The returned span points into it and stays valid until static objects are destroyed at
  // exit.
  static const Assembled assembled = assemble();
  return assembled.migrations;
}

}  // namespace qv::storage
