/*
 * Turns one sealed row into the JSON object that readers work on, or into an outcome saying why
 * there is none. The result starts as NotOpened, so each early return reports that without setting
 * it. A row is unsealed and parsed first, then tested for deletion, and only a live record has its
 * numbers turned into texts by the rewrite helpers. The state functions at the end translate
 * outcomes for callers that answer with a document state.
 */
#include "domains/content/document_opener.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "records/catalog_decimal.h"
#include "storage/json_fields.h"
#include "storage/sealed_payload.h"

namespace qv::content {
namespace {

constexpr std::array<std::string_view, 2> kClubIds{"id", "shop_id"};
constexpr std::array<std::string_view, 3> kClubAmounts{"monthly", "annually", "limit"};
constexpr std::array<std::string_view, 5> kTaxIds{"id", "shop_id", "user_id", "profile_id",
                                                  "vat_id"};

// Replaces the number held by `name` with `rewrite(number)`; a member that
// holds anything else is left alone. False when the rewrite refuses.
template <class Rewrite>
bool rewrite_number(json::Object& object, std::string_view name, Rewrite rewrite) {
  json::Value* member = object.find(name);
  if (member == nullptr || !member->is_number()) return true;
  // The new text is complete before the member is overwritten, because `rewrite` reads the very
  // number the assignment destroys. An id of 12345678901234567890 becomes the string
  // "12345678901234567890" with no digit lost to a double.
  std::optional<std::string> text = rewrite(*member);
  if (!text) return false;
  *member = json::Value(std::move(*text));
  return true;
}

// Resources other than the ones tested here pass through unchanged and count as success. A refusal
// can leave earlier members already rewritten, so the caller has to drop the object on false.
bool apply_rewrites(json::Object& object, std::string_view resource) {
  if (resource == "clubs") {
    for (const std::string_view name : kClubIds) {
      // This rewrite returns a text for every number, so there is no refusal to check, unlike the
      // two loops below.
      rewrite_number(object, name, [](const json::Value& v) {
        return std::optional<std::string>(std::string(v.number_text()));
      });
    }
    for (const std::string_view name : kClubAmounts) {
      const bool ok = rewrite_number(object, name, [](const json::Value& v) {
        auto decimal = sync::normalize_catalog_decimal(v, /*allow_negative=*/false);
        return decimal ? std::optional<std::string>(std::move(*decimal)) : std::nullopt;
      });
      if (!ok) return false;
    }
    return true;
  }
  if (resource == "tax-profiles" || resource == "vats") {
    for (const std::string_view name : kTaxIds) {
      const bool ok = rewrite_number(object, name, [](const json::Value& v) {
        return storage::json_positive_id_text(v);
      });
      if (!ok) return false;
    }
  }
  return true;
}

}  // namespace

CanonicalDocument open_canonical_document(const storage::PayloadKeyring& keyring,
                                          const storage::PayloadKey* key,
                                          std::string_view account_id, std::string_view shop_id,
                                          std::string_view resource,
                                          std::uint32_t expected_key_version,
                                          const storage::CanonicalRecordRow& row) {
  CanonicalDocument out;
  if (key == nullptr || row.payload_key_version != expected_key_version) return out;
  // The version check above has made `expected_key_version` equal to the row's own, so the context
  // can take either.
  const storage::SealContext context = storage::canonical_seal_context(
      account_id, shop_id, resource, row.record_key, expected_key_version);
  std::optional<json::Value> parsed;
  {
    // The plaintext wipes its whole buffer when it leaves this block, on
    // every path; only the parsed value outlives it.
    auto plaintext = storage::open_sealed_payload(keyring, *key, context, row.payload_envelope);
    if (!plaintext) return out;
    auto value = json::parse(plaintext->text());
    if (value) parsed = std::move(*value);
  }
  if (!parsed || !parsed->is_object()) return out;
  json::Object& object = parsed->as_object();
  // Deletion is tested before the rewrites, so a deleted record with an unusable id still reports
  // Deleted. Only an absent or null `deleted_at` means live; even an empty string counts as
  // deleted.
  if (const json::Value* deleted = object.find("deleted_at");
      deleted != nullptr && !deleted->is_null()) {
    out.outcome = CanonicalOutcome::Deleted;
    return out;
  }
  if (!apply_rewrites(object, resource)) return out;
  out.outcome = CanonicalOutcome::Opened;
  out.value = std::move(*parsed);
  return out;
}

std::string_view document_state_name(DocumentState state) noexcept {
  switch (state) {
    case DocumentState::Missing: return "missing";
    case DocumentState::Unopened: return "unopened";
    case DocumentState::Incomplete: return "incomplete";
    case DocumentState::Ready: return "ready";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets
  // compilers warn when a new state is not named.
  return "unopened";
}

// Incomplete never comes from here; a reader that requires certain members has to choose it
// itself.
DocumentState document_state_of(CanonicalOutcome outcome) noexcept {
  switch (outcome) {
    case CanonicalOutcome::Opened: return DocumentState::Ready;
    case CanonicalOutcome::Deleted: return DocumentState::Missing;
    case CanonicalOutcome::NotOpened: return DocumentState::Unopened;
  }
  return DocumentState::Unopened;
}

}  // namespace qv::content
