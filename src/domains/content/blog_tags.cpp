/*
 * Reads the tags of one blog article from the local mirror and hands them out only after every
 * check on them has held. read_blog_tags does the session checks and the locking and calls
 * read_blog_tags_in, which in one transaction goes from the state of the tags resource to the tags
 * row, then to the article and the shop blog that row names. A step that does not hold ends the
 * read with a state and, for some, a code, and the tags stay out of the answer. write_blog_tags
 * and read_blog_tags_for_api turn the same answer into the page's JSON and the API client's
 * document.
 */
#include "domains/content/blog_tags.h"

#include <utility>

#include "core/expected.h"
#include "core/text.h"
#include "domains/content/document_opener.h"
#include "domains/content/shop_domains.h"
#include "storage/canonical_records.h"
#include "storage/json_fields.h"
#include "storage/validators.h"

namespace qv::content {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kTagsResource = "blog-article-tags";
constexpr std::string_view kArticles = "blogs";
constexpr std::string_view kWrappers = "shop-blogs";
constexpr std::size_t kTagTextBytes = 1020;
constexpr std::size_t kTagTextChars = 256;  // exclusive
constexpr std::size_t kTagTimeCap = 128;

// None stands for an absent member as well as a refused value. Comparing the result with an
// optional that holds the expected id therefore rejects both, along with a different id.
std::optional<std::string> positive_id(const json::Object& object, std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

// An exact match, case included; an absent member or one of another type is simply false.
bool is_text(const json::Object& object, std::string_view name, std::string_view expected) {
  const json::Value* value = object.find(name);
  return value != nullptr && value->is_string() && value->as_string() == expected;
}

// One bad member refuses the whole tag, and parse_blog_tag_membership then refuses the whole list,
// so a tag is never dropped silently from a list that claims to be complete.
std::optional<BlogTag> parse_tag(const json::Value& element, std::string_view shop_id) {
  if (!element.is_object()) return std::nullopt;
  const json::Object& object = element.as_object();
  BlogTag tag;
  const json::Value* text = object.find("tag");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  auto valid = validate_blog_tag_text(text->as_string());
  if (!valid) return std::nullopt;
  tag.tag = std::move(*valid);
  // Each tag repeats its shop, and a tag of another shop refuses the list even though the record
  // around it names the right one.
  if (positive_id(object, "shop_id") != std::optional<std::string>(shop_id)) return std::nullopt;
  auto id = positive_id(object, "id");
  auto pivot = positive_id(object, "pivot_id");
  if (!id || !pivot) return std::nullopt;
  tag.id = std::move(*id);
  tag.pivot_id = std::move(*pivot);
  tag.shop_id = std::string(shop_id);
  const json::Value* unique = object.find("identity_unique");
  // The flag has to be stored: an absent one is not taken as false.
  if (unique == nullptr || !unique->is_bool()) return std::nullopt;
  tag.identity_unique = unique->as_bool();
  auto created = read_json_member_text(object, "created_at", kTagTimeCap);
  auto updated = read_json_member_text(object, "updated_at", kTagTimeCap);
  // A time that read_json_member_text refuses costs the whole tag, whereas an article's unusable
  // time in blog_document.cpp just reads as none.
  if (!created || !updated) return std::nullopt;
  tag.created_at = std::move(*created);
  tag.updated_at = std::move(*updated);
  return tag;
}

// The two vectors run in parallel: entry i of both belongs to the same row, so they must be filled
// together.
struct FoundRows {
  std::vector<storage::CanonicalRecordRow> rows;
  std::vector<std::string> seen_run_ids;
};

// Live rows of `resource` under either candidate key (at most two).
std::expected<FoundRows, SyncErrorCode> find_rows(storage::Database& db, std::string_view account_id,
                                                  std::string_view shop_id, std::string_view resource,
                                                  const std::array<std::string, 2>& keys) {
  // Two rows are enough to tell none, one and several apart, which is all the callers ask.
  auto statement = db.prepare_cached(
      "SELECT record_key,payload_envelope,payload_key_version,seen_run_id FROM canonical_sync_records "
      "WHERE account_id=? AND shop_id=? AND resource=? AND record_key IN (?,?) AND tombstone=0 LIMIT 2");
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  statement->bind_all(account_id, shop_id, resource, std::string_view(keys[0]), std::string_view(keys[1]));
  FoundRows found;
  while (true) {
    const auto step = statement->step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == storage::StepResult::Done) break;
    QV_TRY(storage::CanonicalRecordRow row, storage::decode_canonical_record_row(statement->row()));
    const storage::Row current = statement->row();
    // Column 3 is seen_run_id. A value that is not text, NULL included, could not be compared with
    // the last complete run and is treated as a database error.
    if (current.type(3) != storage::ColumnType::Text) return std::unexpected(SyncErrorCode::Database);
    // Stored as a string of its own, because SQLite's column text does not survive the next step.
    found.seen_run_ids.emplace_back(current.text(3));
    found.rows.push_back(std::move(row));
  }
  return found;
}

// The article (or wrapper) the membership names: exactly one live row that
// opens to a live object of this shop and id; for the article, owned by the
// membership's wrapper. An unlisted resource ends the read.
std::expected<bool, SyncErrorCode> owned_parent_holds(storage::Database& db, const storage::PayloadKeyring& keyring,
                                                      const storage::PayloadKey* key,
                                                      const sync::ResourceCatalog& manifest,
                                                      std::string_view account_id, std::string_view shop_id,
                                                      std::string_view resource, std::string_view id,
                                                      std::string_view wrapper_id) {
  QV_TRY(const auto keys, blog_record_key_candidates(manifest, resource, id));
  QV_TRY(const FoundRows found, find_rows(db, account_id, shop_id, resource, keys));
  // Rows under both candidate keys leave it open which one is the parent, so two count as not
  // holding, just as none does.
  if (found.rows.size() != 1) return false;
  const CanonicalDocument opened =
      open_canonical_document(keyring, key, account_id, shop_id, resource, kCanonicalKeyVersion, found.rows[0]);
  // A deleted parent and one that would not open give the same false; the caller does not learn
  // which it was.
  if (opened.outcome != CanonicalOutcome::Opened || !opened.value.is_object()) return false;
  const json::Object& record = opened.value.as_object();
  // The ids inside the record are compared too, so a parent is accepted by what it holds and not
  // only by the key it is filed under.
  if (positive_id(record, "id") != std::optional<std::string>(id)) return false;
  if (positive_id(record, "shop_id") != std::optional<std::string>(shop_id)) return false;
  // Only the article has an owner to confirm. For the shop blog the caller passes its id as both
  // `id` and `wrapper_id`, and the second is not used.
  if (resource == kArticles) {
    if (positive_id(record, "parent_id") != std::optional<std::string>(wrapper_id)) return false;
    if (!is_text(record, "parent_type", "shop-blog")) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> validate_blog_tag_text(std::optional<std::string_view> text) {
  // The byte test comes first and bounds the work of counting. It takes nothing from the character
  // limit: 255 characters of at most four UTF-8 bytes each come to 1020 bytes.
  if (!text || text->size() > kTagTextBytes) return std::nullopt;
  const auto chars = text::char_count(*text);
  // A text that cannot be counted is refused as well. The limit is exclusive, so 255 characters
  // pass and 256 do not.
  if (!chars || *chars >= kTagTextChars) return std::nullopt;
  return std::string(*text);
}

// All or nothing: the membership is returned only when the record names this article and shop,
// declares its list complete and every tag in it parses. The result does not say which check
// failed; the caller reports one code for all of them.
std::optional<BlogTagMembership> parse_blog_tag_membership(const json::Value& value, std::string_view shop_id,
                                                           std::string_view article_id) {
  if (!value.is_object()) return std::nullopt;
  const json::Object& record = value.as_object();
  if (positive_id(record, "id") != std::optional<std::string>(article_id)) return std::nullopt;
  if (positive_id(record, "shop_id") != std::optional<std::string>(shop_id)) return std::nullopt;
  if (!is_text(record, "parent_type", "shop-blog")) return std::nullopt;
  const json::Value* complete = record.find("tags_complete");
  // Only a stored true will do. Absent, false or any other type is refused, so that a partial list
  // cannot pass for the whole one.
  if (complete == nullptr || !complete->is_bool() || !complete->as_bool()) return std::nullopt;
  auto wrapper = positive_id(record, "parent_id");
  if (!wrapper) return std::nullopt;
  const json::Value* tags = record.find("tags");
  // The count is tested before the list is written out below, so an overlong list is refused
  // without that cost. An empty array passes: an article without tags is a complete answer.
  if (tags == nullptr || !tags->is_array() || tags->as_array().size() > kMaxBlogTags) return std::nullopt;
  // Measured on the canonical text, so spacing in the stored record does not count towards the
  // limit.
  if (json::write_canonical(*tags).size() > kMaxBlogTagsJson) return std::nullopt;
  BlogTagMembership out;
  out.wrapper_id = std::move(*wrapper);
  out.tags.reserve(tags->as_array().size());
  for (const json::Value& element : tags->as_array()) {
    auto tag = parse_tag(element, shop_id);
    if (!tag) return std::nullopt;
    out.tags.push_back(std::move(*tag));
  }
  return out;
}

std::expected<std::array<std::string, 2>, SyncErrorCode> blog_record_key_candidates(
    const sync::ResourceCatalog& manifest, std::string_view resource, std::string_view id) {
  // The manifest is asked only whether it lists the resource; the keys themselves are made from
  // the resource and the id.
  if (manifest.find(resource) == nullptr) return std::unexpected(SyncErrorCode::InvalidResponse);
  return storage::canonical_record_key_candidates(resource, id);
}

// `answer.state` is a text because it carries two vocabularies: first the state of the tags
// resource, then, once that is ready, the name of a document state.
std::expected<BlogTagsAnswer, SyncErrorCode> read_blog_tags_in(storage::Database& db,
                                                               const storage::PayloadKeyring& keyring,
                                                               const storage::PayloadKey* key,
                                                               std::string_view account_id,
                                                               std::string_view shop_id,
                                                               std::string_view article_id) {
  // A deferred SQLite transaction takes its view of the database at the first read, so the guards,
  // the manifest and all the rows are seen as of one moment.
  auto begun = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!begun) return std::unexpected(SyncErrorCode::Database);
  storage::Transaction transaction = std::move(*begun);
  static constexpr std::array<std::string_view, 3> kResources{kArticles, kWrappers, kTagsResource};
  // The article and the shop blog are guarded along with the tags, because both are read further
  // down to confirm who owns the list.
  QV_TRY_VOID(guard_shop_resources(db, account_id, shop_id, kResources));
  QV_TRY(const ResourceManifestState resource,
         read_resource_manifest_state(db, keyring, key, kCanonicalKeyVersion, account_id, shop_id, kTagsResource));

  BlogTagsAnswer answer;
  answer.account_id = std::string(account_id);
  answer.shop_id = std::string(shop_id);
  answer.article_id = std::string(article_id);
  // Filled before the first early return, so an answer without tags still tells the manifest state
  // and the checkpoint.
  answer.manifest_state = resource.manifest_state;
  answer.state = resource.state;
  answer.checkpoint = resource.last_success_at;
  const auto finish = [&]() -> std::expected<BlogTagsAnswer, SyncErrorCode> {
    if (!transaction.commit()) return std::unexpected(SyncErrorCode::Database);
    return std::move(answer);
  };
  // A resource that is not ready ends the read with its own state text in the answer; no row is
  // looked up for it.
  if (resource.state != "ready" || !resource.manifest) return finish();
  const sync::ResourceCatalog& manifest = *resource.manifest;

  // Missing is the starting point for the row checks, so an absent row and a deleted record need
  // no state of their own.
  answer.state = std::string(document_state_name(DocumentState::Missing));
  QV_TRY(const auto keys, blog_record_key_candidates(manifest, kTagsResource, article_id));
  QV_TRY(const FoundRows found, find_rows(db, account_id, shop_id, kTagsResource, keys));
  if (found.rows.empty()) return finish();
  // The article has a live row under each candidate key. Neither is preferred over the other; the
  // code tells the page why there are no tags.
  if (found.rows.size() > 1) {
    answer.state = std::string(document_state_name(DocumentState::Incomplete));
    answer.missing_fields = {"tags.ambiguousIdentity"};
    return finish();
  }
  // A row counts only if the last complete run saw it. With "r2" as that run, a row last seen in
  // "r1" stops here as Incomplete, without a code; so does any row when no run has completed.
  // Index 0 exists because exactly one row is left.
  if (!resource.last_complete_run_id || found.seen_run_ids[0] != *resource.last_complete_run_id) {
    answer.state = std::string(document_state_name(DocumentState::Incomplete));
    return finish();
  }
  const CanonicalDocument opened =
      open_canonical_document(keyring, key, account_id, shop_id, kTagsResource, kCanonicalKeyVersion, found.rows[0]);
  if (opened.outcome == CanonicalOutcome::Deleted) return finish();
  // Unopened says nothing about the tags themselves, so no code goes with it.
  if (opened.outcome == CanonicalOutcome::NotOpened) {
    answer.state = std::string(document_state_name(DocumentState::Unopened));
    return finish();
  }
  auto membership = parse_blog_tag_membership(opened.value, shop_id, article_id);
  if (!membership) {
    answer.state = std::string(document_state_name(DocumentState::Incomplete));
    answer.missing_fields = {"tags.completeMembership"};
    return finish();
  }
  // The article is confirmed against the wrapper id taken from the tags record, so the two records
  // have to agree on the owner.
  QV_TRY(const bool article_holds, owned_parent_holds(db, keyring, key, manifest, account_id, shop_id, kArticles,
                                                      article_id, membership->wrapper_id));
  bool parents_hold = article_holds;
  // The shop blog is looked up only when the article held. Either failure ends in the same code
  // below.
  if (parents_hold) {
    QV_TRY(parents_hold, owned_parent_holds(db, keyring, key, manifest, account_id, shop_id, kWrappers,
                                            membership->wrapper_id, membership->wrapper_id));
  }
  if (!parents_hold) {
    answer.state = std::string(document_state_name(DocumentState::Incomplete));
    answer.missing_fields = {"tags.ownedParent"};
    return finish();
  }
  answer.state = std::string(document_state_name(DocumentState::Ready));
  // The wrapper id is set only here, so a tags record whose parents did not hold does not pass its
  // reference on.
  answer.wrapper_id = std::move(membership->wrapper_id);
  answer.tags = std::move(membership->tags);
  return finish();
}

std::expected<BlogTagsAnswer, SyncErrorCode> read_blog_tags(const BlogServices& services,
                                                            std::string_view expected_account_id,
                                                            std::string_view shop_id, std::string_view article_id,
                                                            std::stop_token stop) {
  // The first of three session checks; the others follow once the lock is held and after the read,
  // so a sign-out during the wait or the read gives an error instead of tags. The account id
  // returned here, not the expected one, is used for the lock, the key and the queries.
  QV_TRY(const std::string account_id, sync::require_active_session(services.auth, expected_account_id, stop));
  if (!storage::parse_positive_id(shop_id)) return std::unexpected(SyncErrorCode::InvalidShopId);
  if (!storage::parse_positive_id(article_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);

  std::expected<BlogTagsAnswer, SyncErrorCode> answer;
  {
    // Slot, shop lock and connection end with this block.
    QV_TRY(sync::LocalCommandScope scope,
           sync::enter_local_command(services.shared, services.location(), account_id,
                                     sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
    QV_TRY_VOID(sync::require_active_session(services.auth, expected_account_id, stop));
    // Stays empty when loading fails or the account has no key. The read then gets a null pointer
    // and still runs, since most of its checks need no key of their own here.
    std::optional<storage::PayloadKey> key;
    if (auto loaded = storage::load_payload_key(*services.keyring, account_id); loaded && *loaded) {
      key = std::move(**loaded);
    }
    answer = read_blog_tags_in(scope.database(), *services.keyring, key ? &*key : nullptr, account_id, shop_id,
                               article_id);
  }
  // Returned before the last session check, so a failed read keeps its own code.
  if (!answer) return answer;
  QV_TRY_VOID(sync::require_active_session(services.auth, expected_account_id, stop));
  return answer;
}

// The shape is the same in every state: both arrays are written even when empty, and a text that
// is not there becomes null. The state, not the empty `tags`, tells whether the article really has
// none.
std::string write_blog_tags(const BlogTagsAnswer& answer) {
  json::Writer out;
  const auto optional_text = [&](std::string_view name, const std::optional<std::string>& text) {
    if (text) {
      out.member(name, *text);
    } else {
      out.member_null(name);
    }
  };
  out.begin_object();
  out.member("accountId", answer.account_id);
  out.member("shopId", answer.shop_id);
  out.member("articleId", answer.article_id);
  optional_text("wrapperId", answer.wrapper_id);
  out.member("manifestState", answer.manifest_state);
  out.member("state", answer.state);
  out.key("tags").begin_array();
  for (const BlogTag& tag : answer.tags) {
    out.begin_object();
    out.member("id", tag.id);
    out.member("pivotId", tag.pivot_id);
    out.member("shopId", tag.shop_id);
    out.member("tag", tag.tag);
    out.member("identityUnique", tag.identity_unique);
    optional_text("createdAt", tag.created_at);
    optional_text("updatedAt", tag.updated_at);
    out.end_object();
  }
  out.end_array();
  out.key("missingFields").begin_array();
  for (const std::string& code : answer.missing_fields) out.string(code);
  out.end_array();
  optional_text("checkpoint", answer.checkpoint);
  out.end_object();
  return out.take();
}

std::expected<std::string, SyncErrorCode> local_blog_tags(const BlogServices& services,
                                                          const sync::LocalBlogTagsRequest& request,
                                                          std::stop_token stop) {
  QV_TRY(const BlogTagsAnswer answer,
         read_blog_tags(services, request.expected_account_id, request.shop_id, request.article_id, std::move(stop)));
  return write_blog_tags(answer);
}

std::expected<sync::BlogTagsDocument, SyncErrorCode> read_blog_tags_for_api(const BlogServices& services,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id,
                                                                          std::string_view article_id) {
  // Not const, as the texts are moved out of it below. A state other than Ready is no error here:
  // it goes out in `out.state`, with no tags beside it.
  QV_TRY(BlogTagsAnswer answer, read_blog_tags(services, account_id, shop_id, article_id));
  sync::BlogTagsDocument out;
  out.state = std::move(answer.state);
  out.reference = std::move(answer.wrapper_id);
  out.tags.reserve(answer.tags.size());
  for (BlogTag& tag : answer.tags) {
    // A ready tags record declared its list complete.
    out.tags.push_back({std::move(tag.id), std::move(tag.tag), true});
  }
  return out;
}

}  // namespace qv::content
