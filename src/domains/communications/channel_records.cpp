/*
 * Turns one JSON record of a channel resource into a CommunicationsRecord.
 * `normalize_channel_record` picks the function for the kind; that function reads members in
 * sequence and leaves at the first failure, so no half-filled record reaches the caller. Plain
 * values go to a RowBuilder by column name. Message bodies, editor ids and JSON parts are gathered
 * into one sensitive payload, and flags such as `has_error` tell the row whether some of them were
 * present. `r` refers to the record held by the builder `b`, so writes through either end up in
 * what `b.finish()` returns.
 */
#include "domains/communications/channel_records.h"

#include <array>
#include <utility>

#include "core/expected.h"
#include "domains/communications/communications_fields.h"
#include "domains/communications/communications_sensitive.h"
#include "sync/wire_fields.h"

namespace qv::communications {
namespace {

using K = CommunicationsResourceKind;
using sync::json_bounded_text;
using sync::read_json_optional_multiline;
using sync::read_json_optional_positive_id;
using sync::read_json_optional_text;
using sync::read_json_optional_timestamp;
using sync::read_json_required_positive_id;
using sync::read_json_required_timestamp;
using sync::wire_member;

// InvalidResponse puts the blame on the record's data; a kind that has no rules here is answered
// with Internal instead.
std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// Upper bounds for the short text columns, handed to the text readers. They count bytes, not
// characters: 64 bytes hold 64 ASCII letters but only 32 letters that take two bytes each in
// UTF-8.
constexpr std::size_t kLabelBytes = 64;
constexpr std::size_t kLanguageBytes = 16;
constexpr std::size_t kNetworkBytes = 128;
constexpr std::size_t kOwnerTypeBytes = 128;
constexpr std::size_t kNotificationTypeBytes = 191;
// The highest port a 16-bit number can hold. `mail_service` pairs it with a lower bound of 1, so 1
// and 65535 are inside the range and 0 and 65536 are outside.
constexpr std::int64_t kPortMax = 65'535;

// The payload's kind name comes from the resource's description, so the functions below pass only
// their enum value and need no second list of names.
std::string_view sensitive_kind(K kind) { return communications_resource(kind).sensitive_kind; }

// `id` and `shop_id` by the common rules.
CommsResult<void> read_id_and_shop(const json::Object& o, std::string_view scope_shop_id, CommunicationsRecord& r) {
  // `id` is read first, so a record with both a bad id and a wrong shop is refused for its id. The
  // shop is held against the scope's shop here, and callers do not compare it again.
  QV_TRY(r.id, read_json_required_positive_id(o, "id"));
  QV_TRY(r.shop_id, sync::require_record_shop_id(o, scope_shop_id));
  return {};
}

// `created_at` (optional) and `updated_at` (required).
CommsResult<void> read_times(const json::Object& o, CommunicationsRecord& r) {
  // A record without a creation time is accepted, so `remote_created_at` can be empty for its
  // readers; one without an update time is refused.
  QV_TRY(r.remote_created_at, read_json_optional_timestamp(o, "created_at"));
  QV_TRY(r.remote_updated_at, read_json_required_timestamp(o, "updated_at"));
  return {};
}

// `N` follows from the caller's initializer list, so adding a member needs no count to be changed.
// Each array lists its names in ascending order, whatever order the members were read in; a new
// name belongs in its sorted place.
template <std::size_t N>
CommsResult<void> seal_members(K kind, const std::array<SensitiveMember, N>& members, CommunicationsRecord& r) {
  QV_TRY(r.sensitive, build_sensitive_payload(sensitive_kind(kind), members));
  return {};
}

// ---- email-campaigns

CommsResult<CommunicationsRecord> email_campaign(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::EmailCampaigns);
  CommunicationsRecord& r = b.record();
  // Read before everything else because it decides the path: with a deletion time the block below
  // is skipped. The members after the block are still checked, so a tombstone with a bad id or no
  // `updated_at` is refused like any other record.
  QV_TRY(r.lifetime, read_json_optional_timestamp(o, "deleted_at"));
  // Declared outside the block because the three columns are set on both paths. A tombstone gets
  // false for each of them, even if its JSON still holds `html`, `filter` or `error`.
  bool has_content = false;
  bool has_filter = false;
  bool has_error = false;
  // A tombstone reads none of the members of the sensitive part, so a bad
  // value there cannot refuse it, and it carries no sensitive part.
  if (!r.lifetime) {
    // Here `user_id` goes into the sensitive payload as `editor_user_id`. `notification_channel`
    // reads the same wire name as the owner and puts it into a plain column.
    QV_TRY(const OptText user_id, read_json_optional_positive_id(o, "user_id"));
    QV_TRY(const OptText name, read_json_optional_multiline(o, "name", k8KiB));
    // A null pointer stands for a part that is not there; `has_content` and `has_filter` below
    // rely on it.
    QV_TRY(const json::Value* structure, read_optional_part(o, "structure"));
    QV_TRY(const OptText html, read_json_optional_multiline(o, "html", k1MiB));
    QV_TRY(const OptText text, read_json_optional_multiline(o, "text", k1MiB));
    QV_TRY(const json::Value* filter, read_optional_part(o, "filter"));
    QV_TRY(const OptText subject, read_json_optional_multiline(o, "subject", k1MiB));
    QV_TRY(const OptText from, read_json_optional_multiline(o, "from", k8KiB));
    QV_TRY(const OptText error, read_json_optional_multiline(o, "error", k1MiB));
    QV_TRY(const json::Value* public_attributes, read_optional_part(o, "public_attributes"));
    QV_TRY(const json::Value* private_attributes, read_optional_part(o, "private_attributes"));
    QV_TRY(const json::Value* ai_agent, read_optional_part(o, "ai_agent"));
    const std::array members{
        sensitive_part("ai_agent", ai_agent),
        sensitive_text("editor_user_id", user_id),
        sensitive_text("error", error),
        sensitive_part("filter", filter),
        sensitive_text("from_address", from),
        sensitive_text("html", html),
        sensitive_text("name", name),
        sensitive_part("private_attributes", private_attributes),
        sensitive_part("public_attributes", public_attributes),
        sensitive_part("structure", structure),
        sensitive_text("subject", subject),
        sensitive_text("text", text),
    };
    // Assembled before `id`, so an oversized part is reported before a bad
    // id.
    QV_TRY_VOID(seal_members(K::EmailCampaigns, members, r));
    // One of the three bodies is enough, and name and subject do not count: a campaign with only
    // `structure` gets true, one with only a subject gets false.
    has_content = structure != nullptr || html.has_value() || text.has_value();
    has_filter = filter != nullptr;
    has_error = error.has_value();
  }
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  // The reader takes the wire name and `set` takes the column name. They often differ, as `in_que`
  // and `in_queue` do, so neither spelling may be adjusted to match the other.
  QV_TRY(const bool in_queue, read_flag(o, "in_que"));
  b.set("in_queue", in_queue);
  // Values moved into `set` are declared without const, since moving from a const object would
  // copy it.
  QV_TRY(OptText approval, read_optional_text_empty_as_null(o, "approve", kLabelBytes));
  b.set("approval_status", std::move(approval));
  QV_TRY(const bool sent, read_flag(o, "sent"));
  b.set("is_sent", sent);
  QV_TRY(OptText schedule_at, read_json_optional_timestamp(o, "schedule_at"));
  b.set("schedule_at", std::move(schedule_at));
  // These five names serve both as wire name and as column name, so one string does for both
  // calls. They are read in this order, and a bad `sends` is reported before a bad `views`.
  for (const std::string_view counter : {"sends", "delivers", "views", "clicks", "buys"}) {
    QV_TRY(const std::int64_t count, read_count(o, counter));
    b.set(counter, count);
  }
  // The amount is passed on as text rather than as a floating-point number, so this step adds no
  // binary rounding.
  QV_TRY(OptText amount, read_optional_decimal(o, "amount_buy"));
  b.set("amount_buy_decimal", std::move(amount));
  QV_TRY(OptText currency, read_optional_currency(o, "currency"));
  b.set("currency", std::move(currency));
  QV_TRY(OptText cluster_id, read_json_optional_positive_id(o, "cluster_id"));
  b.set("cluster_id", std::move(cluster_id));
  QV_TRY_VOID(read_times(o, r));
  b.set("has_content", has_content);
  b.set("has_filter", has_filter);
  b.set("has_error", has_error);
  return b.finish();
}

// ---- mail-templates

CommsResult<CommunicationsRecord> mail_template(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::MailTemplates);
  CommunicationsRecord& r = b.record();
  // The members of the sensitive payload are read before `id`, so a bad `message` is reported
  // ahead of a bad id. The payload is built only after the times, unlike a campaign's, so a
  // failure to build it comes last.
  QV_TRY(const OptText user_id, read_json_optional_positive_id(o, "user_id"));
  QV_TRY(const OptText subject, read_json_optional_multiline(o, "subject", k1MiB));
  QV_TRY(const OptText title, read_json_optional_multiline(o, "title", k1MiB));
  QV_TRY(const OptText category, read_json_optional_multiline(o, "category", k8KiB));
  QV_TRY(const OptText message, read_json_optional_multiline(o, "message", k1MiB));
  QV_TRY(const OptText header_image, json_bounded_text(wire_member(o, "header_image")));
  QV_TRY(const OptText footer_image, json_bounded_text(wire_member(o, "footer_image")));
  QV_TRY(const OptText footer, read_json_optional_multiline(o, "footer", k1MiB));
  QV_TRY(const OptText action, read_json_optional_multiline(o, "action", k8KiB));
  QV_TRY(const OptText error, read_json_optional_multiline(o, "error", k1MiB));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(std::string code, read_required_text(o, "code", kLabelBytes));
  b.set("code", std::move(code));
  QV_TRY(const bool enabled, read_flag(o, "enable"));
  b.set("is_enabled", enabled);
  QV_TRY(const bool header_logo, read_flag(o, "header_logo"));
  b.set("show_header_logo", header_logo);
  QV_TRY_VOID(read_times(o, r));

  // These values are const and are not moved, because each is needed twice: for its flag here and
  // for its text in the payload below.
  b.set("has_category", category.has_value());
  // The row gets only what `filter_image_reference` returns, while the text as received goes into
  // the sensitive payload. Without an image the column is set to an empty optional.
  b.set("header_image_reference", header_image ? filter_image_reference(*header_image) : OptText{});
  b.set("footer_image_reference", footer_image ? filter_image_reference(*footer_image) : OptText{});
  b.set("has_message", message.has_value());
  b.set("has_error", error.has_value());
  const std::array members{
      sensitive_text("action", action),
      sensitive_text("category", category),
      sensitive_text("editor_user_id", user_id),
      sensitive_text("error", error),
      sensitive_text("footer", footer),
      sensitive_text("footer_image", footer_image),
      sensitive_text("header_image", header_image),
      sensitive_text("message", message),
      sensitive_text("subject", subject),
      sensitive_text("title", title),
  };
  QV_TRY_VOID(seal_members(K::MailTemplates, members, r));
  return b.finish();
}

// ---- mail-service

CommsResult<CommunicationsRecord> mail_service(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::MailService);
  CommunicationsRecord& r = b.record();
  QV_TRY(const OptText user_id, read_json_optional_positive_id(o, "user_id"));
  QV_TRY(const OptText host, read_json_optional_multiline(o, "host", k8KiB));
  QV_TRY(const OptText from, read_json_optional_multiline(o, "from", k8KiB));
  QV_TRY(const OptText from_name, read_json_optional_multiline(o, "from_name", k8KiB));
  QV_TRY(const OptText endpoint, read_json_optional_multiline(o, "endpoint", k8KiB));
  QV_TRY(const OptText error, read_json_optional_multiline(o, "error", k1MiB));
  QV_TRY(const json::Value* public_attributes, read_optional_part(o, "public_attributes"));
  QV_TRY(const json::Value* private_attributes, read_optional_part(o, "private_attributes"));
  QV_TRY(const json::Value* ai_agent, read_optional_part(o, "ai_agent"));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(const bool enabled, read_flag(o, "enable"));
  b.set("is_enabled", enabled);
  // An empty driver is stored as null by this reader. `encryption` below goes through the plain
  // optional reader, so the two calls are not interchangeable.
  QV_TRY(OptText driver, read_optional_text_empty_as_null(o, "driver", kLabelBytes));
  b.set("driver", std::move(driver));
  // A mail service without a port is accepted and the column stays empty; a port that is present
  // must lie within 1 to 65535.
  QV_TRY(const std::optional<std::int64_t> port, read_optional_bounded_integer(o, "port", 1, kPortMax));
  b.set("port", port);
  QV_TRY(OptText encryption, read_json_optional_text(o, "encryption", kLabelBytes));
  b.set("encryption_mode", std::move(encryption));
  // `errors` is a count and `error` a text, read from separate members and never compared. A
  // record with `errors` 3 and no `error` gives `error_count` 3 and `has_error` false.
  QV_TRY(const std::int64_t errors, read_count(o, "errors"));
  b.set("error_count", errors);
  QV_TRY_VOID(read_times(o, r));

  // The sender's display name alone says nothing about reachability.
  b.set("has_contact_config", host.has_value() || from.has_value() || endpoint.has_value());
  b.set("has_error", error.has_value());
  // `from_name` is kept in the payload even though it does not count for `has_contact_config`: a
  // record with only a display name has the name stored and the flag false.
  const std::array members{
      sensitive_part("ai_agent", ai_agent),
      sensitive_text("editor_user_id", user_id),
      sensitive_text("endpoint", endpoint),
      sensitive_text("error", error),
      sensitive_text("from_address", from),
      sensitive_text("from_name", from_name),
      sensitive_text("host", host),
      sensitive_part("private_attributes", private_attributes),
      sensitive_part("public_attributes", public_attributes),
  };
  QV_TRY_VOID(seal_members(K::MailService, members, r));
  return b.finish();
}

// ---- sms-templates

CommsResult<CommunicationsRecord> sms_template(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::SmsTemplates);
  CommunicationsRecord& r = b.record();
  QV_TRY(const OptText user_id, read_json_optional_positive_id(o, "user_id"));
  QV_TRY(const OptText text, read_json_optional_multiline(o, "text", k1MiB));
  QV_TRY(const json::Value* data, read_optional_part(o, "data"));
  QV_TRY(const OptText error, read_json_optional_multiline(o, "error", k1MiB));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(std::string code, read_required_text(o, "code", kLabelBytes));
  b.set("code", std::move(code));
  QV_TRY(OptText language, read_optional_text_empty_as_null(o, "language", kLanguageBytes));
  b.set("language", std::move(language));
  QV_TRY(const bool enabled, read_flag(o, "enable"));
  b.set("is_enabled", enabled);
  // `code` and `mode` must be present, while `language` may be missing and is then stored as null.
  QV_TRY(std::string mode, read_required_text(o, "mode", kLabelBytes));
  b.set("template_mode", std::move(mode));
  QV_TRY(const std::int64_t errors, read_count(o, "errors"));
  b.set("error_count", errors);
  QV_TRY_VOID(read_times(o, r));

  // Either form of the message is enough: a template with only `data` and no `text` still gets
  // true.
  b.set("has_message", text.has_value() || data != nullptr);
  b.set("has_error", error.has_value());
  const std::array members{
      sensitive_part("data", data),
      sensitive_text("editor_user_id", user_id),
      sensitive_text("error", error),
      sensitive_text("text", text),
  };
  QV_TRY_VOID(seal_members(K::SmsTemplates, members, r));
  return b.finish();
}

// ---- sms-service

CommsResult<CommunicationsRecord> sms_service(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::SmsService);
  CommunicationsRecord& r = b.record();
  // The optional members come before `id` here too, so a bad attribute part hides a bad id in the
  // reported error.
  QV_TRY(const OptText user_id, read_json_optional_positive_id(o, "user_id"));
  QV_TRY(const OptText error, read_json_optional_multiline(o, "error", k1MiB));
  QV_TRY(const json::Value* public_attributes, read_optional_part(o, "public_attributes"));
  QV_TRY(const json::Value* private_attributes, read_optional_part(o, "private_attributes"));
  QV_TRY(const json::Value* ai_agent, read_optional_part(o, "ai_agent"));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(const bool enabled, read_flag(o, "enable"));
  b.set("is_enabled", enabled);
  QV_TRY(OptText driver, read_optional_text_empty_as_null(o, "driver", kLabelBytes));
  b.set("driver", std::move(driver));
  QV_TRY(OptText option, read_json_optional_text(o, "option", kLabelBytes));
  b.set("service_option", std::move(option));
  QV_TRY(OptText network, read_json_optional_text(o, "network", kNetworkBytes));
  b.set("network", std::move(network));
  QV_TRY(const std::int64_t errors, read_count(o, "errors"));
  b.set("error_count", errors);
  QV_TRY_VOID(read_times(o, r));

  // The row tells only whether an error text was there. The attribute parts have no flag of their
  // own here, unlike in `bot`, so their presence shows only in the payload.
  b.set("has_error", error.has_value());
  const std::array members{
      sensitive_part("ai_agent", ai_agent),
      sensitive_text("editor_user_id", user_id),
      sensitive_text("error", error),
      sensitive_part("private_attributes", private_attributes),
      sensitive_part("public_attributes", public_attributes),
  };
  QV_TRY_VOID(seal_members(K::SmsService, members, r));
  return b.finish();
}

// ---- notification-channels

CommsResult<CommunicationsRecord> notification_channel(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::NotificationChannels);
  CommunicationsRecord& r = b.record();
  // This resource builds no sensitive payload, so `r.sensitive` stays as the builder left it. The
  // `user_id` is required and becomes a plain column.
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(std::string owner, read_json_required_positive_id(o, "user_id"));
  b.set("owner_user_id", std::move(owner));
  QV_TRY(std::string channel, read_required_text(o, "channel", kLabelBytes));
  b.set("channel", std::move(channel));
  QV_TRY(const bool enabled, read_flag(o, "enable"));
  b.set("is_enabled", enabled);
  QV_TRY_VOID(read_times(o, r));
  return b.finish();
}

// ---- notification-repository

CommsResult<CommunicationsRecord> notification(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::NotificationRepository);
  CommunicationsRecord& r = b.record();
  // Only the shop's own notifications are mirrored; the record's own
  // `shop_id` member is not read.
  QV_TRY(std::string owner_id, read_json_required_positive_id(o, "notifiable_id"));
  // Both ids are compared as text, so they must be written the same way: for shop "42" an owner
  // "42" passes, while "43" refuses the record. The check must stand before the next line, which
  // moves `owner_id` away.
  if (owner_id != shop) return invalid();
  b.set("owner_id", std::move(owner_id));
  QV_TRY(const OptText message, read_json_optional_multiline(o, "message", k1MiB));
  QV_TRY(OptText read_at, read_json_optional_timestamp(o, "read_at"));
  // `message` and `read_at` have been read by now, so an error in either is reported before a bad
  // `id`. `read_id_and_shop` is not used here because it would also require the record's shop id.
  QV_TRY(r.id, read_json_required_positive_id(o, "id"));
  // The scope's shop can be taken over because the owner was just found equal to it.
  r.shop_id = std::string(shop);
  QV_TRY(std::string owner_type, read_required_text(o, "notifiable_type", kOwnerTypeBytes));
  b.set("owner_type", std::move(owner_type));
  QV_TRY(std::string type, read_required_text(o, "type", kNotificationTypeBytes));
  b.set("notification_type", std::move(type));
  QV_TRY(const std::int64_t count, read_count(o, "count"));
  b.set("occurrence_count", count);
  QV_TRY_VOID(read_times(o, r));

  // The read state is derived from the timestamp and not from a flag on the wire: a `read_at` time
  // gives true, a missing one gives false and an empty `read_at` column.
  b.set("is_read", read_at.has_value());
  b.set("read_at", std::move(read_at));
  b.set("has_message", message.has_value());
  const std::array members{sensitive_text("message", message)};
  QV_TRY_VOID(seal_members(K::NotificationRepository, members, r));
  return b.finish();
}

// ---- bots

CommsResult<CommunicationsRecord> bot(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::Bots);
  CommunicationsRecord& r = b.record();
  QV_TRY(const json::Value* public_attributes, read_optional_part(o, "public_attributes"));
  QV_TRY(const json::Value* private_attributes, read_optional_part(o, "private_attributes"));
  QV_TRY(const json::Value* ai_agent, read_optional_part(o, "ai_agent"));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(std::string driver, read_required_text(o, "driver", kLabelBytes));
  b.set("driver", std::move(driver));
  QV_TRY(const bool enabled, read_flag(o, "enable"));
  b.set("is_enabled", enabled);
  QV_TRY(const std::int64_t calls, read_count(o, "calls"));
  b.set("call_count", calls);
  QV_TRY_VOID(read_times(o, r));

  // Any of the three parts sets the flag, `public_attributes` included: a bot with only public
  // attributes still gets true.
  b.set("has_private_config", public_attributes != nullptr || private_attributes != nullptr || ai_agent != nullptr);
  const std::array members{
      sensitive_part("ai_agent", ai_agent),
      sensitive_part("private_attributes", private_attributes),
      sensitive_part("public_attributes", public_attributes),
  };
  QV_TRY_VOID(seal_members(K::Bots, members, r));
  return b.finish();
}

// ---- template-messages

CommsResult<CommunicationsRecord> template_message(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::TemplateMessages);
  CommunicationsRecord& r = b.record();
  QV_TRY(const OptText user_id, read_json_optional_positive_id(o, "user_id"));
  // The title is bounded at 8 KiB here, whereas a mail template's title may take 1 MiB; the two
  // limits are separate.
  QV_TRY(const OptText title, read_json_optional_multiline(o, "title", k8KiB));
  QV_TRY(const OptText body, read_json_optional_multiline(o, "body", k1MiB));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY_VOID(read_times(o, r));

  // Title and body leave only these flags in the row; their texts go into the payload.
  b.set("has_title", title.has_value());
  b.set("has_body", body.has_value());
  const std::array members{
      sensitive_text("body", body),
      sensitive_text("editor_user_id", user_id),
      sensitive_text("title", title),
  };
  QV_TRY_VOID(seal_members(K::TemplateMessages, members, r));
  return b.finish();
}

}  // namespace

// The caller chooses `kind`; nothing in the record is checked to confirm it. A record passed with
// the wrong kind is read by that kind's rules and fails only where a member does not fit them.
CommsResult<CommunicationsRecord> normalize_channel_record(CommunicationsResourceKind kind, const json::Object& record,
                                                           std::string_view scope_shop_id) {
  switch (kind) {
    case K::EmailCampaigns: return email_campaign(record, scope_shop_id);
    case K::MailTemplates: return mail_template(record, scope_shop_id);
    case K::MailService: return mail_service(record, scope_shop_id);
    case K::SmsTemplates: return sms_template(record, scope_shop_id);
    case K::SmsService: return sms_service(record, scope_shop_id);
    case K::NotificationChannels: return notification_channel(record, scope_shop_id);
    case K::NotificationRepository: return notification(record, scope_shop_id);
    case K::Bots: return bot(record, scope_shop_id);
    case K::TemplateMessages: return template_message(record, scope_shop_id);
    // The enum also has kinds that are not channel resources. Because of this default the
    // compiler's usual warning about unhandled enum values stays silent, so a new channel kind
    // needs its case added by hand or it ends in Internal.
    default: break;
  }
  return std::unexpected(SyncErrorCode::Internal);
}

}  // namespace qv::communications
