#include "storage/product_list_helpers.h"

#include "core/json.h"
#include "core/text.h"

namespace qv::storage {
namespace {

// Whether `c` is printable ASCII other than the blank: no white space
// starts or ends with it.
bool plain_ascii(char c) { return c > ' ' && c < 0x7F; }

void add_option(VariantOptions& options, std::string_view code,
                std::optional<std::string_view> column) {
  if (!column) return;
  // Most values start and end with a plain character and need no trim.
  const bool plain = !column->empty() && plain_ascii(column->front()) && plain_ascii(column->back());
  const std::string_view value = plain ? *column : text::trim(*column);
  if (value.empty()) return;
  options.slots[options.count++] = {code, value};
}

// The first `max_chars` characters of `s`. A byte that starts no valid
// sequence counts as one character, so a stored value that is not UTF-8 is
// still cut without splitting a valid character.
std::string first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < s.size(); ++n) {
    if (!text::decode_next(s, pos)) ++pos;
  }
  return std::string(s.substr(0, pos));
}

}  // namespace

VariantOptions variant_options(const VariantAttributes& attributes) {
  VariantOptions options;
  add_option(options, "color", attributes.color);
  add_option(options, "style", attributes.style);
  add_option(options, "volume", attributes.volume);
  add_option(options, "weight", attributes.weight);
  add_option(options, "type", attributes.variant_type);
  add_option(options, "pack", attributes.pack);
  return options;
}

std::string variant_display_label(std::string_view variant_id,
                                  std::optional<std::string_view> sku,
                                  const VariantOptions& options) {
  std::string label;
  if (!options.empty()) {
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (i > 0) label += " / ";
      if (options[i].code == "pack") label += "Pack ";
      label += options[i].value;
    }
  } else if (sku && !text::trim(*sku).empty()) {
    label = *sku;
  } else {
    label = "Variant #";
    label += variant_id;
  }
  // Every character takes at least one byte, so a label of no more bytes
  // than the bound is never cut.
  if (label.size() <= kMaxVariantLabelChars) return label;
  return first_chars(label, kMaxVariantLabelChars);
}

void append_variant_item(std::string& out, const VariantItem& item) {
  const auto text = [&out](std::string_view key, std::string_view value) {
    out += key;
    json::write_string_literal(value, out);
  };
  const auto optional_text = [&out, &text](std::string_view key,
                                           std::optional<std::string_view> value) {
    if (value) {
      text(key, *value);
    } else {
      out += key;
      out += "null";
    }
  };
  const auto flag = [&out](std::string_view key, bool value) {
    out += key;
    out += value ? "true" : "false";
  };
  text(R"({"id":)", item.id);
  text(R"(,"name":)", item.name);
  out += R"(,"options":[)";
  bool first = true;
  for (const auto& option : item.options) {
    text(first ? R"({"code":)" : R"(,{"code":)", option.code);
    text(R"(,"value":)", option.value);
    out += '}';
    first = false;
  }
  out += ']';
  optional_text(R"(,"sku":)", item.sku);
  text(R"(,"stockDecimal":)", item.stock_decimal);
  flag(R"(,"hasIndependentPricing":)", item.has_independent_pricing);
  optional_text(R"(,"priceDecimal":)", item.price_decimal);
  optional_text(R"(,"currency":)", item.currency);
  optional_text(R"(,"imageUrl":)", item.image_url);
  flag(R"(,"isEnabled":)", item.is_enabled);
  out += '}';
}

void write_variant_item(json::Writer& w, const VariantItem& item) {
  std::string text;
  append_variant_item(text, item);
  w.raw(text);
}

void serialize_variant_items(json::Writer& w, std::span<const VariantItem> items) {
  w.key("variantItems").begin_array();
  for (const auto& item : items) write_variant_item(w, item);
  w.end_array();
}

}  // namespace qv::storage
