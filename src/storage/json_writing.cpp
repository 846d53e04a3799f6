/*
 * Writes a key followed by its text or null, so no key lacks a value.
 */
#include "storage/json_writing.h"

namespace qv::storage {

void write_optional_text(json::Writer& w, std::string_view key,
                         const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

}  // namespace qv::storage
