#pragma once
// The account database schema, as SQL fragments grouped by table family.
//
// Each migration's frozen SQL text is the concatenation, in ascending
// `order`, of every family's fragment for that version. A family owns the
// tables of its area and writes every fragment that creates, alters,
// rebuilds or replays them.
//
// A fragment's text must never change once released: the digest of the
// assembled migration is stored in every database that applied it.
//
// `order` ranges: sync bookkeeping 100-199, catalog 200-299, content and
// customers 300-399, orders and logistics 400-499, incentives and settings
// 500-599, communications and commerce profile 600-699. The one exception is
// the version-18 rebuild, whose tables must be rebuilt children first (a
// dropped parent would cascade into a child that still points at it):
// communications and commerce profile 100-199, incentives 200-299, orders and
// logistics 300-399, content 400-499, catalog 500-599, each family children
// first within its range.

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::storage::schema {

struct Fragment {
  std::int64_t version = 0;
  int order = 0;
  std::string_view sql;
};

std::span<const Fragment> sync_bookkeeping_fragments() noexcept;
std::span<const Fragment> catalog_fragments() noexcept;
std::span<const Fragment> content_customer_fragments() noexcept;
std::span<const Fragment> order_logistics_fragments() noexcept;
std::span<const Fragment> incentive_settings_fragments() noexcept;
std::span<const Fragment> communications_profile_fragments() noexcept;
// Read indexes that span families: the operations lists' orders.
std::span<const Fragment> operations_list_fragments() noexcept;
// Where deep pages of the dated incentive lists start.
std::span<const Fragment> incentive_list_run_fragments() noexcept;
// Where deep pages of the order list and the large operations lists start.
std::span<const Fragment> list_seek_run_fragments() noexcept;

}  // namespace qv::storage::schema
