#pragma once
// The e-mail campaign list read from the lossless mirror: each sealed
// canonical record of "email-campaigns" opened and read into a list item
// with the server's own member names ("sent", "in_que", "approve",
// "amount_buy"). The total and the page come from storage/canonical_records.h
// (count_canonical_records, page_canonical_records); this decodes one page.
//
// A record that cannot be opened or read is left out and counted as
// unopened; a record the server marks deleted ("deleted_at" not null) is
// left out without being counted. Plaintexts are wiped before release.
//
// Pure computation on the rows given; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/canonical_records.h"
#include "storage/payload_keyring.h"

namespace qv::communications {

inline constexpr std::string_view kEmailCampaignResource = "email-campaigns";

struct EmailCampaignListItem {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> subject;
  std::optional<std::string> from;
  std::optional<std::string> schedule_at;
  std::optional<std::string> cluster_id;
  std::optional<json::Value> structure;  // an array or an object
  std::optional<json::Value> filter;     // an array or an object
  std::optional<std::string> currency;
  bool sent = false;
  bool in_que = false;
  std::optional<std::string> approve;
  std::int64_t sends = 0;
  std::int64_t delivers = 0;
  std::int64_t views = 0;
  std::int64_t clicks = 0;
  std::int64_t buys = 0;
  std::optional<std::string> amount_buy;
  std::optional<std::string> user_id;
  std::optional<std::string> error;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

struct EmailCampaignPage {
  std::vector<EmailCampaignListItem> items;  // in row order
  std::uint64_t unopened = 0;
};

// Reads one opened campaign object; none when a member is refused or the id
// reads as none. The caller has already left out deleted records.
std::optional<EmailCampaignListItem> read_email_campaign(const json::Object& record);

// Opens and reads the rows of one page of "email-campaigns". Without a key
// every row is unopened; so is a row sealed under a key version other than
// 1, one that fails to open, one that is not a JSON object and one whose
// members are refused. Never fails as a whole.
EmailCampaignPage decode_email_campaign_records(const storage::PayloadKeyring& keyring,
                                                const storage::PayloadKey* key, std::string_view account_id,
                                                std::string_view shop_id,
                                                std::span<const storage::CanonicalRecordRow> rows);

}  // namespace qv::communications
