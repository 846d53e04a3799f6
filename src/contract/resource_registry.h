#pragma once
// What this program knows about each sync resource by name, read from the
// rows of resources.def: the domain that owns it, the resources it shares
// local data with, what a refusal cascades to, what a failure closes it
// with, and the projection tables a forbidden purge empties. The engine
// plans with it, storage purges and closes with it; neither keeps a table
// of its own.
//
// Pure data; callable from any thread.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qv::sync {

// How a forbidden purge removes a resource's projection rows: the scope
// check before the delete differs by family.
enum class PurgeFamily : std::uint8_t {
  None,                // no projection tables
  ExtendedCatalog,     // strict shop scope check
  CommerceProfile,     // store scope check
  Communications,      // account and shop must not be empty
  Incentives,          // store scope check
  CustomerAutomation,  // account and shop must not be empty
  Logistics,
  Content,             // the shop record, storefront codes, pages and blogs
  Core,                // catalog, statistics and orders: tables, then raw records
};

enum class RawRecords : std::uint8_t {
  None,
  Purged,   // not written by its pages, removed by its purge with its sharers'
  Written,  // written by its pages and removed by its purge
};

// One row of resources.def. Name lists are separated by one space; an
// empty list means "the resource alone" (groups) or "none" (tables).
struct ResourceSpec {
  std::string_view name;
  std::string_view domain;
  PurgeFamily family = PurgeFamily::None;
  RawRecords raw = RawRecords::None;
  std::string_view widening;
  std::string_view candidates;
  std::string_view companions;
  std::string_view tables;
};

// Every row, in file order.
std::span<const ResourceSpec> resource_specs() noexcept;

// The row of `name` by exact comparison; nullptr for a resource not listed.
const ResourceSpec* find_resource_spec(std::string_view name) noexcept;

// The names of a space-separated list, in order; empty for "".
std::vector<std::string_view> spec_names(std::string_view list);

// A group column of `name`'s row (&ResourceSpec::widening, ::candidates or
// ::companions) as names; `name` alone when the list is empty or the
// resource is not listed.
std::vector<std::string_view> resource_group(std::string_view name,
                                             std::string_view ResourceSpec::*column);

}  // namespace qv::sync
