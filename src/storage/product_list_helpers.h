#pragma once
// The variant items of one product of the local product list: their options,
// the display label each variant gets, and how they are written into the
// product's JSON.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/product_list.h"

namespace qv::storage {

// Longest display label, in characters.
inline constexpr std::size_t kMaxVariantLabelChars = 240;

// The attribute columns of one variant row, NULL as none.
struct VariantAttributes {
  std::optional<std::string_view> color;
  std::optional<std::string_view> style;
  std::optional<std::string_view> volume;
  std::optional<std::string_view> weight;
  std::optional<std::string_view> variant_type;
  std::optional<std::string_view> pack;
};

// The options in the order color, style, volume, weight, type (from
// `variant_type`), pack. A value that is none or only white space gives no
// option; any other is trimmed of Unicode white space at both ends.
VariantOptions variant_options(const VariantAttributes& attributes);

// The options' values joined with " / " (the 'pack' option as "Pack " and
// its value); without options the sku exactly as stored when it holds more
// than white space; else "Variant #" and the id. Cut to its first 240
// characters.
std::string variant_display_label(std::string_view variant_id,
                                  std::optional<std::string_view> sku,
                                  const VariantOptions& options);

// Appends one item's JSON object to `out`, every key present, absent values
// null: compact text, the bytes json::Writer writes for the same members.
void append_variant_item(std::string& out, const VariantItem& item);

// Writes one item as an element of the array `w` is writing
// (append_variant_item's text).
void write_variant_item(json::Writer& w, const VariantItem& item);

// Writes the member "variantItems" into the object `w` is writing: an array
// of the items in the given order.
void serialize_variant_items(json::Writer& w, std::span<const VariantItem> items);

}  // namespace qv::storage
