#pragma once
// The local customer list: one page of a shop's live customers from the
// projection table, most recently active first. The activity key is the
// first of last purchase, last login and remote creation time that is
// there, compared as text; customers with none of the three come last,
// and ties go by id as text.
//
// The projection keeps a customer's contact fields only masked. While the
// shop mirrors buyer identities, each customer's sealed identity is opened
// with the account's data key (loaded once per page) and shows the real
// user id, name, e-mail and phone in place of the masks. A key that cannot
// be loaded, an envelope of another key version, one that does not open or
// does not read: the customer is shown masked, never an error.
//
// The page's command is
//   local_customers  "request": {"expectedAccountId", "shopId", "limit",
//                    "offset"}
// answering {accountId, shopId, total, limit, offset, items}. Nothing is
// written and nothing is asked of the platform.
//
// Threads: the page read runs on the thread that owns the connection; the
// command blocks (call it from a command task).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "domains/customers/customer_read_services.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"

namespace qv::customers {

using sync::SyncErrorCode;

inline constexpr std::uint32_t kDefaultCustomerPageLimit = 100;
inline constexpr std::uint32_t kMaxCustomerPageLimit = 200;
// Longer stored values read as absent.
inline constexpr std::size_t kPublicAttributesMaxBytes = 8192;
inline constexpr std::size_t kCustomerIdentityEnvelopeMaxBytes = 4096;

// One customer of the page. The sealed identity travels only until the
// identities are attached; it is never answered.
struct LocalCustomerRecord {
  std::string id;
  std::string source;
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  bool identity_masked = true;
  std::optional<std::string> country_code;
  std::optional<std::string> loyalty_level;
  bool is_subscribed = false;
  std::optional<std::string> currency;
  std::optional<std::string> last_login_at;
  std::optional<std::string> last_purchase_at;
  std::uint64_t chips = 0;
  bool has_access = false;
  bool is_banned = false;
  std::optional<std::string> public_attributes_json;
  std::optional<std::string> remote_created_at;
  std::string remote_updated_at;
  std::string last_synced_at;

  // Both present or both absent.
  std::optional<storage::Bytes> identity_envelope;
  std::optional<std::uint32_t> identity_key_version;
};

struct LocalCustomersPage {
  std::string account_id;
  std::string shop_id;
  std::uint64_t total = 0;
  std::uint32_t limit = kDefaultCustomerPageLimit;
  std::uint32_t offset = 0;
  std::vector<LocalCustomerRecord> items;
};

// Limit 100 when absent, else 1..200 (InvalidRequest otherwise); offset 0
// when absent, any value accepted.
struct CustomerPageBounds {
  std::uint32_t limit = kDefaultCustomerPageLimit;
  std::uint32_t offset = 0;
};
std::expected<CustomerPageBounds, SyncErrorCode> customer_page_bounds(std::optional<std::uint32_t> limit,
                                                                      std::optional<std::uint32_t> offset) noexcept;

// The page with the identities still sealed, in one snapshot of `db`: the
// shop's link (ShopNotAvailable), the forbidden mark of 'customers'
// (Forbidden), the total and the page. A failed query, or a row that
// breaks a column's rule, is Database: no partial page.
std::expected<LocalCustomersPage, SyncErrorCode> read_local_customers_page(storage::Database& db,
                                                                           std::string_view account_id,
                                                                           std::string_view shop_id,
                                                                           std::uint32_t limit,
                                                                           std::uint32_t offset);

// Opens the records' identities when `mirror_enabled` (the key loaded once;
// a failing load counts as none), drops every sealed input and settles
// `identity_masked`. Never fails.
void attach_customer_identities(const storage::PayloadKeyring& keyring, std::string_view account_id,
                                std::string_view shop_id, bool mirror_enabled,
                                std::span<LocalCustomerRecord> records);

// The same with the key already loaded (null: nothing is opened).
void attach_customer_identities_with_key(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                         std::string_view account_id, std::string_view shop_id,
                                         std::span<LocalCustomerRecord> records);

// The page's JSON text: every member of every record, absent ones as null.
std::string write_local_customers_page(const LocalCustomersPage& page);

// local_customers: the page's text, or the code the page receives.
std::expected<std::string, SyncErrorCode> local_customers(const CustomerReadServices& services,
                                                          const sync::LocalPageRequest& request,
                                                          std::stop_token stop = {});

// The total and the page statements, for query-plan checks: the page from
// the top, and from the first key of a run of customers with an activity
// key or of one without.
struct CustomerPageStatements {
  std::string_view total;
  std::string_view page;
  std::string_view page_from_key = {};
  std::string_view page_from_unkeyed = {};
};
CustomerPageStatements customer_page_statements() noexcept;

}  // namespace qv::customers
