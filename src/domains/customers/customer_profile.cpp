/*
 * Builds one customer's profile answer from the sealed record kept in the local database. A read
 * checks the sign-in and the read scope, enters the shop's shared lock, loads one row with the
 * link, the switches and the sealed record, opens the record and maps its JSON into a profile and
 * a table of field states. That table is filled first, with switched-off fields marked withheld,
 * and the member readers then only update its entries. Before the answer is returned, scope and
 * row are checked again, and a change ends the read with an error.
 */
#include "domains/customers/customer_profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/expected.h"
#include "session/command_prologue.h"
#include "storage/access_guards.h"
#include "storage/canonical_records.h"
#include "storage/json_fields.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"
#include "storage/validators.h"

namespace qv::customers {
namespace {

using content::CanonicalOutcome;
using content::DocumentState;
using storage::ColumnType;
using storage::Row;
using storage::RowResult;

// Names the resource both when the record key is looked up and when the envelope is opened.
// kProfileRowSql spells the same name as a literal, so a change here has to be made there too, or
// the lookup and the row would speak of different resources.
constexpr std::string_view kCustomers = "customers";

// ---- Field-state keys --------------------------------------------------------

constexpr std::array<std::string_view, 23> kProfileKeys{
    "id",        "shopId",    "userId",     "name",     "email",   "phone",     "country",   "currency",
    "sex",       "birthday",  "level",      "source",   "createdAt", "updatedAt", "loginAt", "purchaseAt",
    "segments",  "address",   "billing",    "access",   "banned",  "subscribed", "chips"};
// Two of these names carry a dot themselves, so joining them to a parent gives a three-part key:
// "billing" and "location.lat" make "billing.location.lat". read_profile_address builds the same
// text by adding ".lat" and ".lng" to its location key, and the spellings must agree.
constexpr std::array<std::string_view, 3> kAddressExtraKeys{"location", "location.lat", "location.lng"};
// Both parents have the same set of members, and both also stand in kPrivateKeys. A new parent
// needs an entry in kProfileKeys as well, since its own state is looked up there and not only the
// states of its members.
constexpr std::array<std::string_view, 2> kAddressParents{"address", "billing"};
// Withheld together while the identity switch is off. Each name must also be in kProfileKeys,
// because the state is looked up and not inserted.
constexpr std::array<std::string_view, 4> kIdentityKeys{"userId", "name", "email", "phone"};
// Withheld together while the private switch is off. For "address" and "billing" this covers only
// the parent key; initial_profile_field_states marks the dotted member keys in a separate loop.
constexpr std::array<std::string_view, 5> kPrivateKeys{"segments", "address", "billing", "birthday", "sex"};

// Joins with a dot, so "address" and "location" give "address.location". An empty member gives
// "address.", which is how callers make a prefix that matches the members but not the parent
// itself.
std::string sub_key(std::string_view parent, std::string_view member) {
  std::string key(parent);
  key.push_back('.');
  key.append(member);
  return key;
}

// The reference points into the table. Callers hold it while they change other entries, which
// works because nothing is inserted once the initial states are filled in.
FieldState& state_of(FieldStates& states, std::string_view key) {
  const auto found = states.find(key);
  // Every key is made by initial_profile_field_states; a miss is a
  // programming error caught by the tests.
  return found->second;
}

// ---- Member rules --------------------------------------------------------------
//
// Each reader answers none for a member it does not accept; otherwise the
// value the profile carries (for most rules itself optional: a known null).

using TextRead = std::optional<std::optional<std::string>>;

// The outer optional says whether the member was accepted, the inner one whether it holds text:
// null gives a known null, a number gives none. The cap counts bytes, a text of exactly `cap`
// bytes passes, and a longer one is refused whole and not cut.
TextRead read_text(const json::Value& value, std::size_t cap) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string() || value.as_string().size() > cap) return std::nullopt;
  return std::optional<std::string>(std::string(value.as_string()));
}

// Which values count as an id is left to json_positive_id_text, the same rule decide_record uses
// for the record's own id. The id is carried as text from here on.
TextRead read_id_text(const json::Value& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto id = storage::json_positive_id_text(value);
  if (!id) return std::nullopt;
  return std::optional<std::string>(std::move(*id));
}

// Accepts 3 to 8 characters of A-Z and 0-9 and never changes case: "USD" passes, while "usd" and
// "US" are refused and leave the field invalid.
TextRead read_currency(const json::Value& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = value.as_string();
  if (text.size() < 3 || text.size() > 8) return std::nullopt;
  const bool ok = std::ranges::all_of(text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  if (!ok) return std::nullopt;
  return std::optional<std::string>(std::string(text));
}

// Compares whole texts with case, so "GOLD" is a level and "gold" is not. An unlisted value makes
// the field invalid instead of being passed through, so a new value must be added to the table
// before a profile can show it.
template <std::size_t N>
TextRead read_one_of(const json::Value& value, const std::array<std::string_view, N>& allowed) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = value.as_string();
  if (std::ranges::find(allowed, text) == allowed.end()) return std::nullopt;
  return std::optional<std::string>(std::string(text));
}

constexpr std::array<std::string_view, 2> kSexes{"Male", "Female"};
constexpr std::array<std::string_view, 5> kLevels{"BRONZE", "SILVER", "GOLD", "PLATINUM", "DIAMOND"};

// Null is refused here, unlike in the text readers: a flag has no known-null form, so a null
// member ends as invalid.
std::optional<bool> read_flag(const json::Value& value) {
  if (!value.is_bool()) return std::nullopt;
  return value.as_bool();
}

// Works on the number's own text, not on a double, so large counts keep every digit. "250" reads
// as 250, while "2.5", "-1" and "1e3" fail the digit check. A value that overflows 64 bits or
// reaches kChipsLimit is refused, and so is null.
std::optional<std::uint64_t> read_chips(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  std::string_view text = value.number_text();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed >= kChipsLimit) return std::nullopt;
  return parsed;
}

// 1 to 20 digits, no leading zero but "0" itself, fitting 64 bits.
std::optional<std::uint64_t> segment_index(std::string_view name) {
  if (name.empty() || name.size() > 20) return std::nullopt;
  if (!std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (name.size() > 1 && name.front() == '0') return std::nullopt;
  std::uint64_t parsed = 0;
  // The length check alone is not enough: 18446744073709551615 has 20 digits and fits,
  // 99999999999999999999 has 20 as well and overflows, which from_chars reports as an error.
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), parsed);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return parsed;
}

// Takes the list as an array or as an object whose names are indexes. One bad name, one element
// that is not text, one text over the cap or too many elements refuses the whole list, so a
// shortened list is never shown as known. The pointers gathered here borrow from `value`; texts
// are copied only after the count has been checked.
std::optional<std::optional<std::vector<std::string>>> read_segments(const json::Value& value) {
  if (value.is_null()) return std::optional<std::vector<std::string>>{};
  std::vector<const json::Value*> elements;
  if (value.is_array()) {
    for (const json::Value& element : value.as_array()) elements.push_back(&element);
  } else if (value.is_object()) {
    std::vector<std::pair<std::uint64_t, const json::Value*>> indexed;
    for (const auto& [name, element] : value.as_object()) {
      const auto index = segment_index(name);
      if (!index) return std::nullopt;
      indexed.emplace_back(*index, &element);
    }
    // Sorting by number matters because names need not arrive in index order, and as text "10"
    // would stand before "2". Gaps are accepted and closed: the names "7" and "3" give two
    // segments, that of "3" first.
    std::ranges::stable_sort(indexed, {}, &std::pair<std::uint64_t, const json::Value*>::first);
    for (const auto& entry : indexed) elements.push_back(entry.second);
  } else {
    return std::nullopt;
  }
  if (elements.size() > kMaxSegments) return std::nullopt;
  std::vector<std::string> segments;
  segments.reserve(elements.size());
  for (const json::Value* element : elements) {
    if (!element->is_string() || element->as_string().size() > kSegmentTextCap) return std::nullopt;
    segments.emplace_back(element->as_string());
  }
  return std::optional<std::vector<std::string>>(std::move(segments));
}

std::optional<std::optional<double>> read_coordinate(const json::Value& value) {
  if (value.is_null()) return std::optional<double>{};
  if (!value.is_number()) return std::nullopt;
  const std::string_view text = value.number_text();
  double parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be consumed before the error is looked at. from_chars also moves `end`
  // past a number that is out of range, so trailing characters are refused in that case too.
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Out of range is either too large (not finite, refused) or too small
    // to tell from zero: a value like 1e-400 is still a finite number, read
    // as the nearest double the way every JSON reader reads it.
    const std::string copy(text);
    // strtod needs a terminating zero, which a string view does not promise, hence the copy.
    parsed = std::strtod(copy.c_str(), nullptr);
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(parsed)) return std::nullopt;
  return std::optional<double>(parsed);
}

// A JSON object, or an empty array standing for one.
bool is_object_like(const json::Value& value) {
  return value.is_object() || (value.is_array() && value.as_array().empty());
}

// An empty array has no members to find, so [] gives the same result as {}: the parent is known
// and each of its members stays missing.
const json::Value* member_of(const json::Value& object_like, std::string_view name) {
  return object_like.is_object() ? object_like.as_object().find(name) : nullptr;
}

// Reads `value` into `target` by `read` under `key`: a withheld field or an
// absent member is left as it is, an accepted one becomes known.
template <class T, class Read>
void read_field(FieldStates& states, std::string_view key, const json::Value* value, Read read,
                std::optional<T>& target) {
  // The withheld test comes before the reader runs, so a value behind a switched-off setting never
  // enters the profile even though the record holds it. A refused value leaves `target` as it was,
  // so the field is left out of the profile and only its state tells why.
  FieldState& state = state_of(states, key);
  if (state == FieldState::Withheld || value == nullptr) return;
  auto read_value = read(*value);
  if (!read_value) {
    state = FieldState::Invalid;
    return;
  }
  state = FieldState::Known;
  target = std::move(*read_value);
}

// The prefix should end in a dot. "address." reaches "address.location.lat" as well as the direct
// members and leaves the key "address" to the caller.
void mark_invalid_with_prefix(FieldStates& states, std::string_view prefix) {
  for (auto& [key, state] : states) {
    if (std::string_view(key).starts_with(prefix)) state = FieldState::Invalid;
  }
}

// ---- The row -------------------------------------------------------------------

constexpr std::string_view kProfileRowSql =
    "SELECT"
    " EXISTS (SELECT 1 FROM account_shops WHERE account_id = ?1 AND shop_id = ?2),"
    " (EXISTS (SELECT 1 FROM sync_checkpoints WHERE account_id = ?1 AND shop_id = ?2"
    " AND resource IN ('customers', 'reviews') AND error_code = 'sync_forbidden')"
    " OR EXISTS (SELECT 1 FROM canonical_sync_resource_state WHERE account_id = ?1 AND shop_id = ?2"
    " AND resource IN ('customers', 'reviews') AND state = 'forbidden')),"
    " p.sensitive_mirror_enabled, p.other_sensitive_mirror_enabled,"
    " s.state, s.last_complete_run_id,"
    " r.record_key, r.payload_envelope, r.payload_key_version, r.tombstone"
    " FROM (SELECT 1) AS one"
    " LEFT JOIN sync_preferences AS p ON p.account_id = ?1 AND p.shop_id = ?2"
    " LEFT JOIN canonical_sync_resource_state AS s ON s.account_id = ?1 AND s.shop_id = ?2"
    " AND s.resource = 'customers'"
    " LEFT JOIN canonical_sync_records AS r ON r.account_id = ?1 AND r.shop_id = ?2"
    " AND r.resource = 'customers' AND r.record_key = ?3";

// A NULL column becomes an empty value, while an index outside the row or a column that does not
// read as an integer is an error. The left joins make NULL an ordinary result here.
RowResult<std::optional<std::int64_t>> optional_integer(const Row& row, int index) {
  if (!row.in_range(index)) return std::unexpected(SyncErrorCode::Database);
  if (row.type(index) == ColumnType::Null) return std::optional<std::int64_t>{};
  QV_TRY(const std::int64_t value, storage::row_integer(row, index));
  return std::optional<std::int64_t>(value);
}

// The indexes follow the order of the columns in kProfileRowSql: 0 and 1 are the link and the
// forbidden mark, 2 and 3 the switches, 4 and 5 the resource state, 6 to 9 the record. Only the
// first two must be present, as the others come from left joins that may find nothing. Adding a
// column in the middle shifts every index after it.
RowResult<CustomerProfileRow> map_profile_row(const Row& row) {
  CustomerProfileRow out;
  QV_TRY(out.linked, storage::row_integer(row, 0));
  QV_TRY(out.forbidden, storage::row_integer(row, 1));
  QV_TRY(out.identity_switch, optional_integer(row, 2));
  QV_TRY(out.private_switch, optional_integer(row, 3));
  QV_TRY(out.resource_state, storage::row_optional_text(row, 4));
  QV_TRY(out.completed_run, storage::row_optional_text(row, 5));
  QV_TRY(out.record_key, storage::row_optional_text(row, 6));
  QV_TRY(out.envelope, storage::row_optional_blob(row, 7));
  QV_TRY(out.key_version, optional_integer(row, 8));
  QV_TRY(out.tombstone, optional_integer(row, 9));
  return out;
}

// Only a stored 1 counts as on. A shop without a preferences row, a NULL or any other number is
// off, so its fields are withheld by default.
bool is_on(const std::optional<std::int64_t>& column) { return column && *column == 1; }

// ---- The answer ------------------------------------------------------------------

void write_known_text(json::Writer& w, std::string_view name, const KnownField<std::string>& field) {
  // Gives three results: a field that is not known writes no member at all, a known null writes
  // null, and a known text writes the text. The other write_known functions keep the same
  // distinction.
  if (field) w.optional_member(name, *field);
}

void write_known_coordinate(json::Writer& w, std::string_view name, const KnownField<double>& field) {
  if (!field) return;
  w.key(name);
  if (*field) {
    w.number_text(json::shortest_double_text(**field));
  } else {
    w.null();
  }
}

void write_known_address(json::Writer& w, std::string_view name, const KnownField<ProfileAddress>& field) {
  if (!field) return;
  w.key(name);
  if (*field) {
    serialize_profile_address(w, **field);
  } else {
    w.null();
  }
}

// Serves both the size check in decide_record and the final answer, so the text measured is the
// text sent. The two ids are written without a test because map_customer_profile always sets them.
void write_profile(json::Writer& w, const CustomerProfile& p) {
  w.begin_object();
  w.member("id", p.id);
  w.member("shopId", p.shop_id);
  write_known_text(w, "userId", p.user_id);
  write_known_text(w, "name", p.name);
  write_known_text(w, "email", p.email);
  write_known_text(w, "phone", p.phone);
  write_known_text(w, "country", p.country);
  write_known_text(w, "currency", p.currency);
  write_known_text(w, "sex", p.sex);
  write_known_text(w, "birthday", p.birthday);
  write_known_text(w, "level", p.level);
  write_known_text(w, "source", p.source);
  write_known_text(w, "createdAt", p.created_at);
  write_known_text(w, "updatedAt", p.updated_at);
  write_known_text(w, "loginAt", p.login_at);
  write_known_text(w, "purchaseAt", p.purchase_at);
  if (p.segments) {
    w.key("segments");
    if (*p.segments) {
      serialize_profile_segments(w, **p.segments);
    } else {
      w.null();
    }
  }
  write_known_address(w, "address", p.address);
  write_known_address(w, "billing", p.billing);
  // The flags and the chip count have one level of optional only: they are either left out or
  // written with a value, never as null.
  if (p.access) w.member("access", *p.access);
  if (p.banned) w.member("banned", *p.banned);
  if (p.subscribed) w.member("subscribed", *p.subscribed);
  if (p.chips) w.member("chips", *p.chips);
  w.end_object();
}

// A sync run's id: "sync_" and 32 hexadecimal digits of either case.
bool is_completed_run_id(std::string_view text) noexcept {
  constexpr std::string_view prefix = "sync_";
  if (text.size() != prefix.size() + 32 || !text.starts_with(prefix)) return false;
  return std::all_of(text.begin() + prefix.size(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// ---- The read under the hold -------------------------------------------------------

struct ReadInputs {
  // Holds a reference and views, no copies. The services, the ids and the local account id in
  // read_customer_profile must outlive the read.
  const CustomerReadServices& services;
  std::string_view expected_account_id;
  std::string_view account_id;
  std::string_view shop_id;
  std::optional<std::string_view> customer_id;
};

// The record's outcome for the answer: the profile and its states, or the
// state the answer takes without a profile.
void decide_record(const ReadInputs& in, const CustomerProfileRow& row, const storage::PayloadKey* key,
                   DocumentState base, CustomerProfileRead& answer) {
  // Absence can be stated only against a completed sync. With base Ready a record that is not
  // there is Missing; with base Incomplete it may simply not have arrived yet, so the answer stays
  // Incomplete.
  const DocumentState gone = base == DocumentState::Ready ? DocumentState::Missing : base;
  // Covers a record that was not found and one marked deleted in its row, both decided without
  // opening anything.
  if (!row.envelope || (row.tombstone && *row.tombstone == 1)) {
    answer.state = gone;
    return;
  }
  // The range is checked before the cast to 32 bits below. Without it a stored 4294967297 would
  // wrap to 1 and pass for a different key version.
  if (!row.key_version || *row.key_version < 1 || *row.key_version > 4294967295LL) {
    answer.state = DocumentState::Unopened;
    return;
  }
  storage::CanonicalRecordRow canonical{row.record_key.value_or(std::string()), *row.envelope,
                                        static_cast<std::uint32_t>(*row.key_version)};
  const content::CanonicalDocument document =
      content::open_canonical_document(*in.services.keyring, key, in.account_id, in.shop_id, kCustomers,
                                       content::kCanonicalKeyVersion, canonical);
  if (document.outcome == CanonicalOutcome::NotOpened) {
    answer.state = DocumentState::Unopened;
    return;
  }
  // A deletion can also be told by the opened document, even if the row's tombstone is not 1, and
  // it ends the same way as the row's mark.
  if (document.outcome == CanonicalOutcome::Deleted) {
    answer.state = gone;
    return;
  }
  const json::Object& object = document.value.as_object();
  const json::Value* id = object.find("id");
  const json::Value* shop = object.find("shop_id");
  const auto id_text = id ? storage::json_positive_id_text(*id) : std::nullopt;
  const auto shop_text = shop ? storage::json_positive_id_text(*shop) : std::nullopt;
  // The opened document must name the very customer and shop that were asked for. An absent or
  // unreadable id is an empty optional, which never equals the requested text, so it is refused
  // like a different id.
  if (id_text != std::optional<std::string>(std::string(*in.customer_id)) ||
      shop_text != std::optional<std::string>(std::string(in.shop_id))) {
    answer.state = DocumentState::Incomplete;
    return;
  }
  // Uses the two switches already stored in `answer`, so read_under_hold has to set them before it
  // calls this method.
  MappedProfile mapped = map_customer_profile(object, *in.customer_id, in.shop_id, answer.identity_enabled,
                                              answer.private_fields_enabled);
  // Measures only the profile's own JSON, without the field states and the other members of the
  // answer. A profile of exactly the limit passes; a larger one is dropped whole and reported as
  // Incomplete.
  if (serialize_customer_profile(mapped.profile).size() > kProfileJsonMaxBytes) {
    answer.state = DocumentState::Incomplete;
    return;
  }
  // The only place where a profile is set. Every earlier return leaves it empty and keeps the
  // initial states. `answer.state` stays at the base, so a profile can be returned with the state
  // Incomplete while the shop's sync has not finished.
  answer.profile = std::move(mapped.profile);
  answer.field_states = std::move(mapped.states);
}

std::expected<CustomerProfileRead, SyncErrorCode> read_under_hold(const ReadInputs& in, storage::Database& db,
                                                                  std::stop_token stop) {
  QV_TRY(const CustomerProfileRow row, load_customer_profile_row(db, in.account_id, in.shop_id, in.customer_id));
  // The missing link is tested before the forbidden mark, so a shop not linked to this account
  // answers ShopNotAvailable whatever marks are stored for it. The mark itself is also set by a
  // refused 'reviews' resource, not by 'customers' alone.
  if (row.linked != 1) return std::unexpected(SyncErrorCode::ShopNotAvailable);
  if (row.forbidden != 0) return std::unexpected(SyncErrorCode::Forbidden);

  // A failing load ends the read with its error, while a load that finds no key goes on with a
  // null pointer. `key` points into `loaded`, which must therefore stay alive until decide_record
  // has returned.
  auto loaded = storage::load_payload_key(*in.services.keyring, in.account_id);
  if (!loaded) return std::unexpected(storage::secure_payload_sync_error(loaded.error()));
  const storage::PayloadKey* key = *loaded ? &**loaded : nullptr;

  // Ready needs both the state "complete" and a well-formed run id. The state "complete" with no
  // run id gives Incomplete.
  const DocumentState base = row.resource_state == std::optional<std::string>("complete") && row.completed_run &&
                                     is_completed_run_id(*row.completed_run)
                                 ? DocumentState::Ready
                                 : DocumentState::Incomplete;
  CustomerProfileRead answer;
  answer.account_id = std::string(in.account_id);
  answer.shop_id = std::string(in.shop_id);
  if (in.customer_id) answer.customer_id = std::string(*in.customer_id);
  answer.state = base;
  // Carries the run id as stored, also when the base is Incomplete.
  answer.resource_revision = row.completed_run;
  answer.identity_enabled = is_on(row.identity_switch);
  answer.private_fields_enabled = is_on(row.private_switch);
  answer.field_states = initial_profile_field_states(answer.identity_enabled, answer.private_fields_enabled);
  // Without a customer the answer ends here with the base state, the switches and the initial
  // field states, and no profile.
  if (in.customer_id) decide_record(in, row, key, base, answer);

  // The answer stands only if nothing it was built from moved meanwhile:
  // the sign-in and grant, then the row, then the sign-in once more.
  QV_TRY_VOID(require_customer_read_scope(in.services.auth, in.expected_account_id, in.shop_id, in.customer_id, stop));
  QV_TRY(const CustomerProfileRow again, load_customer_profile_row(db, in.account_id, in.shop_id, in.customer_id));
  // The second row is loaded in a snapshot of its own, so it sees a write made since the first
  // load. A difference gives Cancelled, since the profile was built from a row that no longer
  // stands.
  if (again != row) return std::unexpected(SyncErrorCode::Cancelled);
  QV_TRY_VOID(require_customer_read_scope(in.services.auth, in.expected_account_id, in.shop_id, in.customer_id, stop));
  return answer;
}

}  // namespace

std::string_view field_state_name(FieldState state) noexcept {
  switch (state) {
    case FieldState::Known: return "known";
    case FieldState::Missing: return "missing";
    case FieldState::Invalid: return "invalid";
    case FieldState::Withheld: return "withheld";
  }
  // Reached only by a value outside the enumeration; the switch has a case for each state it knows
  // and no default.
  return "invalid";
}

// Checks the form of the ids first, so a malformed request is InvalidRequest whoever is signed in.
// The session and the account snapshot are two separate reads, so the active account is compared
// again: if it changed in between, the result is AuthenticationChanged. Last comes the granted
// scope, whose absence is Forbidden. Returns the account id that the later steps use.
std::expected<std::string, SyncErrorCode> require_customer_read_scope(auth::AuthService& auth,
                                                                      std::string_view expected_account_id,
                                                                      std::string_view shop_id,
                                                                      std::optional<std::string_view> customer_id,
                                                                      std::stop_token stop) {
  if (!storage::is_valid_identifier_text(expected_account_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (!storage::parse_positive_id(shop_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (customer_id && !storage::parse_positive_id(*customer_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  QV_TRY(const std::string account_id, sync::require_active_session(auth, expected_account_id, stop));
  auto snapshot = auth.accounts_snapshot(stop);
  if (!snapshot) return std::unexpected(sync::active_account_sync_error(snapshot.error()));
  if (!snapshot->active_account_id || *snapshot->active_account_id != account_id) {
    return std::unexpected(SyncErrorCode::AuthenticationChanged);
  }
  const auto account = std::ranges::find(snapshot->accounts, account_id, &auth::AccountSnapshot::id);
  if (account == snapshot->accounts.end() ||
      std::ranges::find(account->granted_scopes, kCustomerReadScope) == account->granted_scopes.end()) {
    return std::unexpected(SyncErrorCode::Forbidden);
  }
  return account_id;
}

// Called twice per read, and both results are compared, so it must depend on nothing but the
// database and its arguments. The statement starts from a constant one-row source with left joins,
// which is why a shop with no preferences, state or record still yields a row instead of an empty
// result.
std::expected<CustomerProfileRow, SyncErrorCode> load_customer_profile_row(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::optional<std::string_view> customer_id) {
  // The key is looked up and the row read in one snapshot.
  QV_TRY(const auto snapshot, storage::begin_snapshot_read(db));
  std::string record_key;
  if (customer_id) {
    QV_TRY(record_key, storage::find_canonical_record_key(db, account_id, shop_id, kCustomers, *customer_id));
  }
  auto statement = db.prepare_cached(kProfileRowSql);
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  // The order is that of ?1, ?2 and ?3 in the statement. `record_key` is bound as a view and must
  // live until the row has been read.
  statement->bind_all(account_id, shop_id, std::string_view(record_key));
  auto row = storage::read_one_row(*statement, map_profile_row);
  if (!row) return std::unexpected(SyncErrorCode::Database);
  return row;
}

// Creates every key that state_of may be asked for, first as Missing and then, where a switch is
// off, as Withheld. A field added to the mapping without a key here would make state_of follow an
// iterator to nothing.
FieldStates initial_profile_field_states(bool identity_enabled, bool private_enabled) {
  FieldStates states;
  for (const std::string_view key : kProfileKeys) states.emplace(std::string(key), FieldState::Missing);
  for (const std::string_view parent : kAddressParents) {
    for (const std::string_view member : kAddressTextMembers) states.emplace(sub_key(parent, member), FieldState::Missing);
    for (const std::string_view member : kAddressExtraKeys) states.emplace(sub_key(parent, member), FieldState::Missing);
  }
  if (!identity_enabled) {
    for (const std::string_view key : kIdentityKeys) state_of(states, key) = FieldState::Withheld;
  }
  if (!private_enabled) {
    for (const std::string_view key : kPrivateKeys) state_of(states, key) = FieldState::Withheld;
    for (const std::string_view parent : kAddressParents) {
      // Matches on "address." and "billing." with the dot, so nested keys such as
      // "address.location.lng" are withheld along with their parent.
      for (auto& [key, state] : states) {
        if (std::string_view(key).starts_with(sub_key(parent, ""))) state = FieldState::Withheld;
      }
    }
  }
  return states;
}

// Returns none when the address is withheld, absent or unusable, a known null for null, and
// otherwise an address whose members are judged one by one: a bad city-like text spoils its own
// state only, not the address.
KnownField<ProfileAddress> read_profile_address(FieldStates& states, std::string_view parent, const json::Value* value) {
  FieldState& parent_state = state_of(states, parent);
  if (parent_state == FieldState::Withheld || value == nullptr) return std::nullopt;
  // Only the parent becomes known. The member states stay Missing, as null says nothing about
  // them.
  if (value->is_null()) {
    parent_state = FieldState::Known;
    return std::optional<ProfileAddress>{};
  }
  if (!is_object_like(*value)) {
    parent_state = FieldState::Invalid;
    // With a parent such as 5 or "x" there is nothing to read the members from, so they are marked
    // along with it and do not stay at Missing.
    mark_invalid_with_prefix(states, sub_key(parent, ""));
    return std::nullopt;
  }
  parent_state = FieldState::Known;
  ProfileAddress address;
  // Position i ties a name in kAddressTextMembers to its slot in `texts`.
  // serialize_profile_address relies on the same pairing.
  for (std::size_t i = 0; i < kAddressTextMembers.size(); ++i) {
    read_field(states, sub_key(parent, kAddressTextMembers[i]), member_of(*value, kAddressTextMembers[i]),
               [](const json::Value& v) { return read_text(v, kProfileTextCap); }, address.texts[i]);
  }
  const std::string location_key = sub_key(parent, "location");
  FieldState& location_state = state_of(states, location_key);
  const json::Value* location = member_of(*value, "location");
  // The location follows the rules of the address one level down: null is known and leaves lat and
  // lng Missing, a wrong type makes all three invalid, and in an object each coordinate is read
  // alone. With lat 1.5 and lng "x" the location is known, lat is 1.5 and lng is invalid.
  if (location != nullptr && location_state != FieldState::Withheld) {
    if (location->is_null()) {
      location_state = FieldState::Known;
      address.location = std::optional<ProfileLocation>{};
    } else if (!is_object_like(*location)) {
      location_state = FieldState::Invalid;
      state_of(states, location_key + ".lat") = FieldState::Invalid;
      state_of(states, location_key + ".lng") = FieldState::Invalid;
    } else {
      location_state = FieldState::Known;
      ProfileLocation point;
      read_field(states, location_key + ".lat", member_of(*location, "lat"), read_coordinate, point.lat);
      read_field(states, location_key + ".lng", member_of(*location, "lng"), read_coordinate, point.lng);
      address.location = std::optional<ProfileLocation>(std::move(point));
    }
  }
  return std::optional<ProfileAddress>(std::move(address));
}

// Takes the ids from the caller and marks them known without looking at the object; decide_record
// has compared them before. No member can make the mapping fail as a whole, since a refused value
// only changes its field's state.
MappedProfile map_customer_profile(const json::Object& object, std::string_view customer_id,
                                   std::string_view shop_id, bool identity_enabled, bool private_enabled) {
  MappedProfile out;
  FieldStates& states = out.states;
  states = initial_profile_field_states(identity_enabled, private_enabled);
  CustomerProfile& p = out.profile;
  p.id = std::string(customer_id);
  p.shop_id = std::string(shop_id);
  state_of(states, "id") = FieldState::Known;
  state_of(states, "shopId") = FieldState::Known;

  // Makes a reader with its cap built in. The cap is captured by value because the reader outlives
  // the call that made it.
  const auto text = [](std::size_t cap) { return [cap](const json::Value& v) { return read_text(v, cap); }; };
  read_field(states, "userId", object.find("user_id"), read_id_text, p.user_id);
  read_field(states, "name", object.find("name"), text(kProfileTextCap), p.name);
  read_field(states, "email", object.find("email"), text(kProfileTextCap), p.email);
  read_field(states, "phone", object.find("phone"), text(kProfileTextCap), p.phone);
  read_field(states, "country", object.find("country"), text(kProfileTextCap), p.country);
  read_field(states, "currency", object.find("currency"), read_currency, p.currency);
  read_field(states, "sex", object.find("sex"), [](const json::Value& v) { return read_one_of(v, kSexes); }, p.sex);
  read_field(states, "birthday", object.find("birthday"), text(kProfileTimeCap), p.birthday);
  read_field(states, "level", object.find("level"), [](const json::Value& v) { return read_one_of(v, kLevels); },
             p.level);
  read_field(states, "source", object.find("source"), text(kProfileTextCap), p.source);
  read_field(states, "createdAt", object.find("created_at"), text(kProfileTimeCap), p.created_at);
  read_field(states, "updatedAt", object.find("updated_at"), text(kProfileTimeCap), p.updated_at);
  read_field(states, "loginAt", object.find("login_at"), text(kProfileTimeCap), p.login_at);
  read_field(states, "purchaseAt", object.find("purchase_at"), text(kProfileTimeCap), p.purchase_at);
  read_field(states, "segments", object.find("segments"), read_segments, p.segments);
  p.address = read_profile_address(states, "address", object.find("address"));
  p.billing = read_profile_address(states, "billing", object.find("billing"));
  read_field(states, "access", object.find("access"), read_flag, p.access);
  read_field(states, "banned", object.find("banned"), read_flag, p.banned);
  read_field(states, "subscribed", object.find("subscribed"), read_flag, p.subscribed);
  read_field(states, "chips", object.find("chips"), read_chips, p.chips);
  return out;
}

std::string serialize_customer_profile(const CustomerProfile& profile) {
  json::Writer w;
  write_profile(w, profile);
  return w.take();
}

// Writes only the members that are known, so an address read from {} comes out as {} and not as a
// list of nulls.
void serialize_profile_address(json::Writer& w, const ProfileAddress& address) {
  w.begin_object();
  for (std::size_t i = 0; i < kAddressTextMembers.size(); ++i) {
    write_known_text(w, kAddressTextMembers[i], address.texts[i]);
  }
  if (address.location) {
    w.key("location");
    if (*address.location) {
      w.begin_object();
      write_known_coordinate(w, "lat", (*address.location)->lat);
      write_known_coordinate(w, "lng", (*address.location)->lng);
      w.end_object();
    } else {
      w.null();
    }
  }
  w.end_object();
}

void serialize_profile_segments(json::Writer& w, const std::vector<std::string>& segments) {
  w.begin_array();
  for (const std::string& segment : segments) w.string(segment);
  w.end_array();
}

// Writes one flat object in which a nested field appears under its dotted key, for example
// "billing.location.lat". Unlike the profile, it lists fields that are missing, invalid or
// withheld.
void serialize_profile_field_states(json::Writer& w, const FieldStates& states) {
  w.begin_object();
  for (const auto& [key, state] : states) w.member(key, field_state_name(state));
  w.end_object();
}

// The field states are written whether or not there is a profile, so a reader can still tell
// withheld fields from missing ones.
std::string serialize_customer_profile_read(const CustomerProfileRead& read) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", read.account_id);
  w.member("shopId", read.shop_id);
  w.optional_member("customerId", read.customer_id);
  w.member("state", content::document_state_name(read.state));
  w.optional_member("resourceRevision", read.resource_revision);
  w.member("identityEnabled", read.identity_enabled);
  w.member("privateFieldsEnabled", read.private_fields_enabled);
  w.key("profile");
  w.optional_value(read.profile, &write_profile);
  w.key("fieldStates");
  serialize_profile_field_states(w, read.field_states);
  w.end_object();
  return w.take();
}

std::expected<CustomerProfileRead, SyncErrorCode> read_customer_profile(const CustomerReadServices& services,
                                                                        std::string_view expected_account_id,
                                                                        std::string_view shop_id,
                                                                        std::optional<std::string_view> customer_id,
                                                                        std::stop_token stop) {
  // Runs before the lock is taken, so a refused request does not wait for the shop.
  // read_under_hold repeats the check, because the sign-in can change while this call waits for
  // the lock.
  QV_TRY(const std::string account_id,
         require_customer_read_scope(services.auth, expected_account_id, shop_id, customer_id, stop));
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  const ReadInputs inputs{services, expected_account_id, account_id, shop_id, customer_id};
  // The slot, the shop's lock (shared) and the connection live only in this
  // block: the API client takes the same shop's lock for its local write
  // after its check, and a lock still held here would make it wait on
  // itself.
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location(), account_id,
                                   sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
  // `scope` stays alive until this call has returned, and the database reference taken from it is
  // valid only that long. The answer owns its strings, so it can leave after the lock is released.
  return read_under_hold(inputs, scope.database(), std::move(stop));
}

std::expected<std::string, SyncErrorCode> local_customer_profile(const CustomerReadServices& services,
                                                                 const sync::LocalCustomerProfileRequest& request,
                                                                 std::stop_token stop) {
  // Converts the request's optional id to the optional view the read takes. An absent id is passed
  // on as absent and asks for the shop's state without a profile.
  std::optional<std::string_view> customer_id;
  if (request.customer_id) customer_id = *request.customer_id;
  QV_TRY(const CustomerProfileRead read, read_customer_profile(services, request.expected_account_id,
                                                               request.shop_id, customer_id, std::move(stop)));
  return serialize_customer_profile_read(read);
}

}  // namespace qv::customers
