/*
 * Joins two sealed rows of the local mirror, a blog article and the shop blog its `parent_id`
 * names, into one answer with a document state, and writes that answer as JSON. Control runs from
 * local_blog_document through read_blog_document, which checks the session and identifiers and
 * takes the locks, into read_blog_document_in, which does the record reads in one snapshot. The
 * article must pass project_blog_article before the wrapper is looked up, because the wrapper's id
 * comes out of that projection. Member problems travel as codes such as "article.title" inside a
 * successful answer; SyncErrorCode is kept for failures around the records.
 */
#include "domains/content/blog_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "core/expected.h"
#include "storage/access_guards.h"
#include "storage/canonical_records.h"
#include "storage/json_fields.h"
#include "storage/validators.h"

namespace qv::content {
namespace {

using sync::SyncErrorCode;

// These resource names go into the forbidden check, the row lookup and the opening of the record,
// so all three must use the same text.
constexpr std::string_view kArticles = "blogs";
constexpr std::string_view kWrappers = "shop-blogs";
// Bytes, inclusive: a time of 8192 bytes is kept and one of 8193 reads as none. The text is never
// parsed as a date.
constexpr std::size_t kBlogTimeCap = 8192;

// A member that must be there: none when it is absent.
const json::Value* member(const json::Object& object, std::string_view name) { return object.find(name); }

// Takes the pointer that member() returns, so an absent member and a refused value both come out
// as none. The id comes back as text, ready to be compared with the ids of the request.
std::optional<std::string> positive_id(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

// Absent or anything but null or a text within `cap`: failure (nullopt).
// Null: a present none.
std::optional<std::optional<std::string>> text_field(const json::Object& object, std::string_view name,
                                                     std::size_t cap) {
  const json::Value* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  // The inner type has to be spelled out: a plain std::nullopt would make the outer optional empty
  // and turn a stored null into a failure.
  if (value->is_null()) return std::optional<std::string>();
  // The cap counts bytes and is inclusive: a title of 8192 bytes passes, one of 8193 fails.
  // Nothing is cut to fit.
  if (!value->is_string() || value->as_string().size() > cap) return std::nullopt;
  return std::optional<std::string>(std::string(value->as_string()));
}

// The stored value written out again as compact JSON, within its cap.
std::optional<std::optional<std::string>> json_field(const json::Object& object, std::string_view name) {
  const json::Value* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  if (value->is_null()) return std::optional<std::string>();
  // The cap is measured on the rewritten text, the one the answer would carry. The kind of value
  // is not checked, so a number or a bool passes here as well as an array.
  std::string text = json::write_canonical(*value);
  if (text.size() > kBlogJsonCap) return std::nullopt;
  return std::optional<std::string>(std::move(text));
}

// Never a failure: anything but a short enough text is none.
std::optional<std::string> time_text(const json::Object& object, std::string_view name) {
  const json::Value* value = member(object, name);
  if (value == nullptr || !value->is_string() || value->as_string().size() > kBlogTimeCap) return std::nullopt;
  return std::string(value->as_string());
}

// A plain unsigned integer below 2^53; anything else is none.
std::optional<std::uint64_t> counter(const json::Object& object, std::string_view name) {
  const json::Value* value = member(object, name);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const std::string_view text = value->number_text();
  // Only bare digits pass: "12" goes on, while a text with a sign, a point or an exponent, such as
  // "-1" or "1.0", is none.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars reports an error when the digits do not fit 64 bits, so a very long number is none
  // instead of wrapping round. The limit is exclusive: 9007199254740991 is kept, 9007199254740992
  // is none.
  if (error != std::errc() || end != text.data() + text.size() || parsed >= kBlogCounterLimit) return std::nullopt;
  return parsed;
}

// Serves only to test that an identifier is well formed; the parsed number is dropped and the text
// itself goes on to the lock and the queries.
std::optional<std::uint64_t> request_id(std::string_view text) { return storage::parse_positive_id(text); }

// The live row of `resource` stored under the identity of `id`, its id a
// JSON number or the same digits as a JSON string.
std::expected<std::optional<storage::CanonicalRecordRow>, SyncErrorCode> find_blog_canonical_row(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::string_view id) {
  // The table is queried by record_key, so the id has to be turned into its stored key first.
  QV_TRY(const std::string key, storage::find_canonical_record_key(db, account_id, shop_id, resource, id));
  // Filtering on tombstone=0 makes a removed row look like one that was never stored: both give
  // none.
  auto statement = db.prepare_cached(
      "SELECT record_key,payload_envelope,payload_key_version FROM canonical_sync_records "
      "WHERE account_id=? AND shop_id=? AND resource=? AND record_key=? AND tombstone=0 LIMIT 1");
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  statement->bind_all(account_id, shop_id, resource, std::string_view(key));
  const auto step = statement->step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  // No row is a successful none, not an error; the caller decides what the absence means for the
  // article or the wrapper.
  if (*step == storage::StepResult::Done) return std::nullopt;
  QV_TRY(storage::CanonicalRecordRow row, storage::decode_canonical_record_row(statement->row()));
  return row;
}

// The wrapper's checks, in order, every failure noted.
struct WrapperMembers {
  // None in these two ids means the wrapper stored null. A member that is absent or no positive id
  // fails the check instead.
  std::optional<std::string> category_id;
  std::optional<std::string> cluster_id;
  // None here can also mean an absent or unusable time, as time_text does not fail.
  std::optional<std::string> updated_at;
};

// Codes come out in the order of the checks, unsorted. Each check adds at most one, so there are
// no repeats to remove as in project_blog_article.
std::expected<WrapperMembers, std::vector<std::string>> check_wrapper(const json::Value& value,
                                                                    std::string_view wrapper_id,
                                                                    std::string_view shop_id) {
  std::vector<std::string> codes;
  // Without an object there are no members to check, so this code stands alone. The caller uses
  // the same code for a wrapper that is absent or deleted.
  if (!value.is_object()) return std::unexpected(std::vector<std::string>{"wrapper.record"});
  const json::Object& wrapper = value.as_object();
  // Wrapping the expected id in an optional lets one comparison cover both failures: with "7"
  // expected, a stored "8" differs, and so does the none of an absent or malformed id.
  if (positive_id(member(wrapper, "id")) != std::optional<std::string>(wrapper_id)) codes.emplace_back("wrapper.id");
  if (positive_id(member(wrapper, "shop_id")) != std::optional<std::string>(shop_id)) {
    codes.emplace_back("wrapper.shop_id");
  }
  WrapperMembers out;
  const auto nullable_id = [&](std::string_view name, std::optional<std::string>& target) {
    const json::Value* v = member(wrapper, name);
    // Null is accepted and leaves the target none. An absent member is a null pointer, skips this
    // test and ends at the code below.
    if (v != nullptr && v->is_null()) return;
    if (auto id = positive_id(v)) {
      target = std::move(*id);
      return;
    }
    codes.push_back("wrapper." + std::string(name));
  };
  nullable_id("category_id", out.category_id);
  nullable_id("cluster_id", out.cluster_id);
  if (!codes.empty()) return std::unexpected(std::move(codes));
  out.updated_at = time_text(wrapper, "updated_at");
  return out;
}

// A none is still written, as an explicit null, so the member is in the document either way.
void write_optional(json::Writer& out, std::string_view name, const std::optional<std::string>& text) {
  if (text) {
    out.member(name, *text);
  } else {
    out.member_null(name);
  }
}

// The counters come from counter(), which keeps them below 2^53, where a double still holds each
// integer exactly.
void write_optional(json::Writer& out, std::string_view name, const std::optional<std::uint64_t>& number) {
  if (number) {
    out.member(name, *number);
  } else {
    out.member_null(name);
  }
}

}  // namespace

// Runs through all the checks before giving up, so one read reports every failing member at once.
// Times and counters are read last because they cannot fail the article. A half-filled `out` never
// leaves the function: the error path returns the codes alone.
std::expected<BlogArticle, std::vector<std::string>> project_blog_article(
    const json::Value& value, std::string_view shop_id, std::optional<std::string_view> article_id) {
  if (!value.is_object()) return std::unexpected(std::vector<std::string>{"article.record"});
  const json::Object& article = value.as_object();
  std::vector<std::string> codes;
  BlogArticle out;

  // Tells the caller whether the target was filled, so that the comparisons below run only on ids
  // that were really read.
  const auto required_id = [&](std::string_view name, std::string& target) {
    if (auto id = positive_id(member(article, name))) {
      target = std::move(*id);
      return true;
    }
    codes.push_back("article." + std::string(name));
    return false;
  };
  const bool has_id = required_id("id", out.article_id);
  std::string stored_shop;
  const bool has_shop = required_id("shop_id", stored_shop);
  // The results of these two calls can be ignored, since a refused id has already left its code
  // and that stops the article. The `parent_id` read here is the key to the wrapper lookup that
  // follows the projection.
  required_id("user_id", out.author_id);
  required_id("parent_id", out.wrapper_id);
  // Shares its code with a failed read of the member, and `has_shop` keeps both from reporting.
  // For shop "5", a stored "6" gives "article.shop_id" once.
  if (has_shop && stored_shop != shop_id) codes.emplace_back("article.shop_id");
  if (has_id && article_id && out.article_id != *article_id) codes.emplace_back("article.id");
  // `parent_id` is only a number; this member says which kind of record it counts in. Without the
  // check, the parent of another kind could be matched to a shop blog that happens to have the
  // same id.
  const json::Value* parent_type = member(article, "parent_type");
  if (parent_type == nullptr || !parent_type->is_string() || parent_type->as_string() != "shop-blog") {
    codes.emplace_back("article.parent_type");
  }

  // Ties a stored member to its cap and to the article field it fills, so that one loop serves
  // them all. The names may differ: "lang" fills `language`.
  struct TextMember {
    std::string_view name;
    std::size_t cap;
    std::optional<std::string> BlogArticle::*target;
  };
  // Keep the count equal to the entries. More entries do not compile; with fewer, the loop would
  // also run on a blank entry, look for a member with an empty name and add the code "article.".
  static constexpr std::array<TextMember, 8> kTexts{{
      {"title", kBlogTextCap, &BlogArticle::title},
      {"body", kBlogBodyCap, &BlogArticle::body},
      {"slug", kBlogTextCap, &BlogArticle::slug},
      {"page_title", kBlogTextCap, &BlogArticle::page_title},
      {"description", kBlogTextCap, &BlogArticle::description},
      {"image", kBlogImageCap, &BlogArticle::image},
      {"lang", kBlogTextCap, &BlogArticle::language},
      {"schedule_at", kBlogTextCap, &BlogArticle::schedule_at},
  }};
  for (const TextMember& text : kTexts) {
    // The condition tests the outer optional only, so a stored null takes this branch and leaves
    // the field none.
    if (auto read = text_field(article, text.name, text.cap)) {
      out.*text.target = std::move(*read);
    } else {
      codes.push_back("article." + std::string(text.name));
    }
  }

  // Null is refused here, unlike for the texts, so the default false of a flag never stands in for
  // one that could not be read.
  const auto boolean = [&](std::string_view name, bool& target) {
    const json::Value* v = member(article, name);
    if (v != nullptr && v->is_bool()) {
      target = v->as_bool();
    } else {
      codes.push_back("article." + std::string(name));
    }
  };
  boolean("published", out.published);
  boolean("private", out.is_private);

  if (auto faqs = json_field(article, "faqs")) {
    out.faqs_json = std::move(*faqs);
  } else {
    codes.emplace_back("article.faqs");
  }
  if (auto structures = json_field(article, "structures")) {
    out.structures_json = std::move(*structures);
  } else {
    codes.emplace_back("article.structures");
  }

  if (!codes.empty()) {
    // std::unique drops only neighbouring repeats and so depends on the sort. It also means the
    // codes follow the alphabet, not the checks: "article.body" comes before "article.id".
    std::ranges::sort(codes);
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return std::unexpected(std::move(codes));
  }
  // Equal to the stored shop id by now; a difference would have returned above.
  out.shop_id = std::string(shop_id);
  out.created_at = time_text(article, "created_at");
  out.updated_at = time_text(article, "updated_at");
  // An unusable counter stays none and is written as null, which keeps "not known" apart from a
  // real 0.
  out.views = counter(article, "views");
  out.likes = counter(article, "like");
  out.comments = counter(article, "comments_count");
  out.new_comments = counter(article, "new_comments_count");
  return out;
}

// The state follows how far the read got: Missing from the start, Incomplete once the article has
// opened, Ready at the very end, with Unopened set where a record would not open. A check added in
// between has to be placed with that in mind.
std::expected<BlogDocumentAnswer, SyncErrorCode> read_blog_document_in(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) {
  // Begun before the guards, so that the access checks and both lookups see the same state of the
  // database and an article cannot be paired with a wrapper from a later write.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  static constexpr std::array<std::string_view, 2> kResources{kArticles, kWrappers};
  // Both resources are checked up front, so a forbidden "shop-blogs" is refused even when the
  // article is absent or none was asked for.
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id, kResources));

  BlogDocumentAnswer answer;
  answer.account_id = std::string(account_id);
  answer.shop_id = std::string(shop_id);
  answer.article_id = article_id ? std::string(*article_id) : std::string();

  // Every outcome below is an answer; the snapshot only has to end cleanly.
  const auto finish = [&]() -> std::expected<BlogDocumentAnswer, SyncErrorCode> {
    // When `snapshot` holds nothing there is nothing to commit here. A failed commit replaces the
    // answer with Database.
    if (snapshot && !snapshot->commit()) return std::unexpected(SyncErrorCode::Database);
    // The move empties `answer`, so finish() must be the last thing done on a path.
    return std::move(answer);
  };
  // Without an article the call is a pure test of access: the guards have passed and the state
  // stays Missing.
  if (!article_id) return finish();

  QV_TRY(const auto article_row, find_blog_canonical_row(db, account_id, shop_id, kArticles, *article_id));
  if (!article_row) return finish();
  const CanonicalDocument article =
      open_canonical_document(keyring, key, account_id, shop_id, kArticles, kCanonicalKeyVersion, *article_row);
  // A deleted article ends like an absent one: Missing, with no codes.
  if (article.outcome == CanonicalOutcome::Deleted) return finish();
  if (article.outcome == CanonicalOutcome::NotOpened) {
    answer.state = DocumentState::Unopened;
    return finish();
  }
  auto projected = project_blog_article(article.value, shop_id, article_id);
  // Set before the result is looked at, so failing article members, an absent wrapper and a
  // failing wrapper all end as Incomplete without setting it themselves.
  answer.state = DocumentState::Incomplete;
  if (!projected) {
    answer.missing_fields = std::move(projected.error());
    return finish();
  }

  QV_TRY(const auto wrapper_row, find_blog_canonical_row(db, account_id, shop_id, kWrappers, projected->wrapper_id));
  if (!wrapper_row) {
    answer.missing_fields = {"wrapper.record"};
    return finish();
  }
  const CanonicalDocument wrapper =
      open_canonical_document(keyring, key, account_id, shop_id, kWrappers, kCanonicalKeyVersion, *wrapper_row);
  // Deletion means Missing for the article, but here the article itself exists, so the gap is
  // reported as a code under Incomplete.
  if (wrapper.outcome == CanonicalOutcome::Deleted) {
    answer.missing_fields = {"wrapper.record"};
    return finish();
  }
  if (wrapper.outcome == CanonicalOutcome::NotOpened) {
    // Replaces the Incomplete set earlier. No codes go with it, as nothing is known about the
    // wrapper's members.
    answer.state = DocumentState::Unopened;
    return finish();
  }
  auto checked = check_wrapper(wrapper.value, projected->wrapper_id, shop_id);
  if (!checked) {
    answer.missing_fields = std::move(checked.error());
    return finish();
  }
  answer.state = DocumentState::Ready;
  // Moved in only after the last check, so an answer in any other state carries no article.
  // `projected` must not be read after this.
  answer.article = std::move(*projected);
  answer.category_id = std::move(checked->category_id);
  answer.cluster_id = std::move(checked->cluster_id);
  answer.wrapper_updated_at = std::move(checked->updated_at);
  return finish();
}

std::expected<BlogDocumentAnswer, SyncErrorCode> read_blog_document(const BlogServices& services,
                                                                    std::string_view expected_account_id,
                                                                    std::string_view shop_id,
                                                                    std::optional<std::string_view> article_id,
                                                                    std::stop_token stop) {
  QV_TRY(const std::string account_id, sync::require_active_session(services.auth, expected_account_id, stop));
  // The shop is checked first, so a request with both identifiers malformed gets InvalidShopId.
  // Both checks come before any waiting for a lock.
  if (!request_id(shop_id)) return std::unexpected(SyncErrorCode::InvalidShopId);
  if (article_id && !request_id(*article_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);

  // Declared outside the block so that the answer outlives the lock and the connection.
  std::expected<BlogDocumentAnswer, SyncErrorCode> answer;
  {
    // The slot, the shop's lock (shared) and the connection live only in
    // this block: nothing of them may reach the caller.
    QV_TRY(sync::LocalCommandScope scope,
           sync::enter_local_command(services.shared, services.location(), account_id,
                                     sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
    // The wait for the slot and the lock can be long enough for the session to end or change, so
    // it is asked again before the key and the records are touched.
    QV_TRY_VOID(sync::require_active_session(services.auth, expected_account_id, stop));
    // A key that cannot be loaded is read as no key: the records are then
    // reported unopened rather than failing the read.
    std::optional<storage::PayloadKey> key;
    // `loaded` says whether the call succeeded, `*loaded` whether it brought a key; both are
    // needed before the key is moved out.
    if (auto loaded = storage::load_payload_key(*services.keyring, account_id); loaded && *loaded) {
      key = std::move(**loaded);
    }
    answer = read_blog_document_in(scope.database(), *services.keyring, key ? &*key : nullptr, account_id, shop_id,
                                   article_id);
  }
  // A failed read keeps its own code, since it returns before the last session check could replace
  // it.
  if (!answer) return answer;
  // A session that ended during the read costs the finished answer, so records are not handed out
  // after a sign-out.
  QV_TRY_VOID(sync::require_active_session(services.auth, expected_account_id, stop));
  return answer;
}

std::string write_blog_document(const BlogDocumentAnswer& answer) {
  json::Writer out;
  out.begin_object();
  out.member("accountId", answer.account_id);
  out.member("shopId", answer.shop_id);
  out.member("articleId", answer.article_id);
  out.member("state", document_state_name(answer.state));
  // The state alone does not prove that `article` is set, and the next line dereferences it, so
  // both are tested.
  if (answer.state == DocumentState::Ready && answer.article) {
    const BlogArticle& a = *answer.article;
    out.key("document").begin_object();
    out.member("articleId", a.article_id);
    out.member("wrapperId", a.wrapper_id);
    out.member("shopId", a.shop_id);
    out.member("authorId", a.author_id);
    write_optional(out, "title", a.title);
    write_optional(out, "body", a.body);
    write_optional(out, "slug", a.slug);
    write_optional(out, "pageTitle", a.page_title);
    write_optional(out, "description", a.description);
    write_optional(out, "imageReference", a.image);
    write_optional(out, "language", a.language);
    write_optional(out, "scheduleAt", a.schedule_at);
    out.member("isPublished", a.published);
    out.member("isPrivate", a.is_private);
    write_optional(out, "faqsJson", a.faqs_json);
    write_optional(out, "structuresJson", a.structures_json);
    write_optional(out, "createdAt", a.created_at);
    write_optional(out, "updatedAt", a.updated_at);
    write_optional(out, "views", a.views);
    write_optional(out, "likeCount", a.likes);
    write_optional(out, "commentsCount", a.comments);
    write_optional(out, "newCommentsCount", a.new_comments);
    write_optional(out, "categoryId", answer.category_id);
    write_optional(out, "clusterId", answer.cluster_id);
    write_optional(out, "wrapperUpdatedAt", answer.wrapper_updated_at);
    out.end_object();
  } else {
    out.member_null("document");
  }
  // Written in every state, as an empty array when there is nothing to report.
  out.key("missingFields").begin_array();
  for (const std::string& code : answer.missing_fields) out.string(code);
  out.end_array();
  out.end_object();
  return out.take();
}

std::expected<std::string, SyncErrorCode> local_blog_document(const BlogServices& services,
                                                              const sync::LocalBlogDocumentRequest& request,
                                                              std::stop_token stop) {
  // The article id is always passed as present, so an empty one goes through the identifier check
  // instead of being taken for "no article".
  QV_TRY(const BlogDocumentAnswer answer, read_blog_document(services, request.expected_account_id, request.shop_id,
                                                             std::string_view(request.article_id), std::move(stop)));
  return write_blog_document(answer);
}

}  // namespace qv::content
