#pragma once
// One customer's profile rebuilt from the sealed canonical mirror of the
// `customers` resource, with a state for every field and one for the whole
// answer. Nothing is asked of the platform and nothing is written.
//
// The two privacy switches of the shop's sync preferences decide what may
// be read at all: with the buyer-identity mirror off, the identity fields
// (userId, name, email, phone) are "withheld"; with the mirror of the other
// sealed payloads off, so are the private fields (segments, address,
// billing, birthday, sex and every address sub-field). A withheld field is
// never looked at, whatever the record holds.
//
// Everything about the record itself (absent, deleted, sealed under
// another context, damaged, not this customer, too large, fields out of
// bounds) is an answer, told by `state` and the field states; only the
// machinery around it (identifiers, sign-in and scope, slot, lock, store,
// the data key) fails. After the answer is built the scope and the row are
// read once more under the same hold: a row that moved meanwhile is
// Cancelled.
//
// The page's command is
//   local_customer_profile  "request": {"expectedAccountId", "shopId",
//                           "customerId" (optional, may be null)}
// The same read backs the API client's check before customer-profile
// writes (customer_profile_guards.h). Every read releases the slot, the
// shop's lock and the connection before it returns.
//
// Threads: blocking; call from a command or operation task.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "domains/content/document_opener.h"
#include "domains/customers/customer_read_services.h"
#include "storage/sqlite.h"

namespace qv::customers {

using sync::SyncErrorCode;

// The scope a signed-in account needs for any customer read.
inline constexpr std::string_view kCustomerReadScope = "backoffice:customer:read";
// Largest compact profile answered; a larger one answers "incomplete".
inline constexpr std::size_t kProfileJsonMaxBytes = 524288;
inline constexpr std::size_t kProfileTextCap = 16384;
inline constexpr std::size_t kProfileTimeCap = 128;
inline constexpr std::size_t kMaxSegments = 512;
inline constexpr std::size_t kSegmentTextCap = 512;
inline constexpr std::uint64_t kChipsLimit = 9007199254740992ULL;  // 2^53, excluded

enum class FieldState : std::uint8_t { Known, Missing, Invalid, Withheld };

// "known", "missing", "invalid", "withheld".
std::string_view field_state_name(FieldState state) noexcept;

// Every field-state key with its state, in ascending byte order of the keys.
using FieldStates = std::map<std::string, FieldState, std::less<>>;

// A member the profile carries: set when its field is known, holding none
// for a known null.
template <class T>
using KnownField = std::optional<std::optional<T>>;

struct ProfileLocation {
  KnownField<double> lat;
  KnownField<double> lng;

  bool operator==(const ProfileLocation&) const = default;
};

// The ten text members, in their answer order.
inline constexpr std::array<std::string_view, 10> kAddressTextMembers{
    "address", "country", "state", "city", "message", "name", "no", "phone", "postal", "unit"};

struct ProfileAddress {
  std::array<KnownField<std::string>, 10> texts;  // by kAddressTextMembers
  KnownField<ProfileLocation> location;

  bool operator==(const ProfileAddress&) const = default;
};

struct CustomerProfile {
  std::string id;
  std::string shop_id;
  KnownField<std::string> user_id, name, email, phone, country, currency, sex, birthday, level, source,
      created_at, updated_at, login_at, purchase_at;
  KnownField<std::vector<std::string>> segments;
  KnownField<ProfileAddress> address;
  KnownField<ProfileAddress> billing;
  // Flags and chips are never null when known.
  std::optional<bool> access, banned, subscribed;
  std::optional<std::uint64_t> chips;

  bool operator==(const CustomerProfile&) const = default;
};

// The one row of the profile query (columns 3 to 10 none when their join
// found nothing).
struct CustomerProfileRow {
  std::int64_t linked = 0;
  std::int64_t forbidden = 0;
  std::optional<std::int64_t> identity_switch;
  std::optional<std::int64_t> private_switch;
  std::optional<std::string> resource_state;
  std::optional<std::string> completed_run;
  std::optional<std::string> record_key;
  std::optional<storage::Bytes> envelope;
  std::optional<std::int64_t> key_version;
  std::optional<std::int64_t> tombstone;

  bool operator==(const CustomerProfileRow&) const = default;
};

struct CustomerProfileRead {
  std::string account_id;
  std::string shop_id;
  std::optional<std::string> customer_id;
  content::DocumentState state = content::DocumentState::Incomplete;
  std::optional<std::string> resource_revision;
  bool identity_enabled = false;
  bool private_fields_enabled = false;
  std::optional<CustomerProfile> profile;
  FieldStates field_states;
};

// The expected account id (1..128 bytes, no white space at either end, no
// control character), the shop id and the customer id when given (each a
// positive decimal id): InvalidRequest otherwise. Then the active session
// for that account, the accounts snapshot (its failure mapped like the
// session's), the active account (AuthenticationChanged when another one),
// and the granted read scope of customers (Forbidden without it). The
// account id.
std::expected<std::string, SyncErrorCode> require_customer_read_scope(auth::AuthService& auth,
                                                                      std::string_view expected_account_id,
                                                                      std::string_view shop_id,
                                                                      std::optional<std::string_view> customer_id,
                                                                      std::stop_token stop = {});

// One statement that always answers one row. Database on a failed query
// or a column of another storage class.
std::expected<CustomerProfileRow, SyncErrorCode> load_customer_profile_row(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::optional<std::string_view> customer_id);

// Every key "missing", but the identity fields "withheld" without the
// identity switch and the private fields without the private switch.
FieldStates initial_profile_field_states(bool identity_enabled, bool private_enabled);

// Reads `value` (none: the member is absent) into the address `parent`
// ("address" or "billing"), updating the parent's and its sub-fields'
// states. The address when the parent became known.
KnownField<ProfileAddress> read_profile_address(FieldStates& states, std::string_view parent, const json::Value* value);

// The profile mapped from the customer's opened object, with its field
// states. The object's id and shop_id have been checked by the caller.
struct MappedProfile {
  CustomerProfile profile;
  FieldStates states;
};
MappedProfile map_customer_profile(const json::Object& object, std::string_view customer_id,
                                   std::string_view shop_id, bool identity_enabled, bool private_enabled);

// The answer's writers, compact.
std::string serialize_customer_profile(const CustomerProfile& profile);
void serialize_profile_address(json::Writer& w, const ProfileAddress& address);
void serialize_profile_segments(json::Writer& w, const std::vector<std::string>& segments);
void serialize_profile_field_states(json::Writer& w, const FieldStates& states);
std::string serialize_customer_profile_read(const CustomerProfileRead& read);

// The whole read, as described above.
std::expected<CustomerProfileRead, SyncErrorCode> read_customer_profile(const CustomerReadServices& services,
                                                                        std::string_view expected_account_id,
                                                                        std::string_view shop_id,
                                                                        std::optional<std::string_view> customer_id,
                                                                        std::stop_token stop = {});

// local_customer_profile: the answer's text, or the code the page receives.
std::expected<std::string, SyncErrorCode> local_customer_profile(const CustomerReadServices& services,
                                                                 const sync::LocalCustomerProfileRequest& request,
                                                                 std::stop_token stop = {});

}  // namespace qv::customers
