// Content, customer, review, shop log, webhook and inbox tables of the
// account database: their constraints and triggers, the cascades that bind
// their rows to the tenant, and the migrations that rebuild or replay them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::storage {
namespace {

using test::exec_ok;
using test::fresh_db;
using test::migrate;
using test::migrations_through;
using test::scalar;
using test::texts_of;

// Builds SQL text, runs it on a new database per test, and checks what SQLite accepts, refuses,
// keeps or deletes. base_row gives a row that is valid on its own terms, row turns it into an
// INSERT with a few columns changed, and each test runs the result or expects it to fail. The
// tenant rows below go in right after the schema, because the projection rows hang on
// account_shops. The constraint cases share one database at the newest schema and undo themselves.
// The migration tests stop at an older version, store rows, migrate on and compare, so the rows
// must be in place before the step under test.
constexpr std::string_view kTenants = R"sql(
INSERT INTO accounts (id) VALUES ('a1');
INSERT INTO shops (id) VALUES ('s1'), ('s2');
INSERT INTO account_shops (account_id, shop_id) VALUES ('a1', 's1'), ('a1', 's2');
)sql";

// SQL for a text of `n` copies of the character with code point `code`.
std::string repeated(long n, int code) {
  // hex() writes each zero byte as '00' and replace() swaps each pair for one character, so n
  // counts characters, not bytes. For n = 3 and code 'b', three zero bytes become '000000' and
  // then 'bbb'. SQLite does the expansion, so even a text of 20,971,520 characters adds only a few
  // dozen bytes to the statement.
  return "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', char(" + std::to_string(code) +
         "))";
}

// Yields an SQL expression whose value has blob type, which matters where a column refuses text of
// a sufficient length. All bytes are zero, so these blobs suit tests of type and size but would
// not show bytes that were altered in place.
std::string blob_of(long bytes) { return "zeroblob(" + std::to_string(bytes) + ")"; }

// ------------------------------------------------------------- row builder

using Columns = test::SqlColumns;

// The value is an SQL literal with its own quotes, as are the other values in a Columns list.
// Leaving the quotes out would make SQLite read the text as an identifier.
const std::string kHash = "'" + std::string(64, 'a') + "'";
// Shared by several columns, so a test that must tell two times apart has to give one of them
// another value.
const std::string kTime = "'2024-01-01T00:00:00.000Z'";

// The smallest valid row of each table, for account 'a1' and shop 's1'.
Columns base_row(std::string_view table) {
  // Three parts are joined at the end: the tenant key, the table's own columns, and a tail of hash
  // and remote time. Tables without the tail columns return early instead, since an INSERT naming
  // a column the table lacks would fail.
  Columns tenant{{"account_id", "'a1'"}, {"shop_id", "'s1'"}};
  Columns tail{{"payload_hash", kHash}, {"remote_updated_at", kTime}};
  Columns own;
  if (table == "page_projections") {
    // The row is published, available and has content, and these three depend on each other. A
    // case that unpublishes the page must therefore also clear content_available and content_json
    // to stay valid.
    own = {{"id", "'p1'"},          {"user_id", "'u1'"},
           {"is_published", "1"},   {"content_available", "1"},
           {"name", "'Home'"},      {"title", "'Home'"},
           {"content_json", "'{}'"}};
  } else if (table == "blog_category_projections") {
    own = {{"id", "'bc1'"}, {"category", "'News'"}};
  } else if (table == "shop_blog_projections") {
    // This id is the parent_id of the base article below. Up to version 17 the article can only be
    // stored once this row exists, so the two values have to change together.
    own = {{"id", "'blog-1'"}};
  } else if (table == "blog_article_projections") {
    // Both is_published and content_available are 1, so title, body and description are filled in.
    // A private article has to drop all three and its slug, as the constraint cases show.
    own = {{"id", "'b1'"},
           {"user_id", "'u1'"},
           {"parent_id", "'blog-1'"},
           {"parent_type", "'shop-blog'"},
           {"is_published", "1"},
           {"is_private", "0"},
           {"content_available", "1"},
           {"title", "'T'"},
           {"body", "'B'"},
           {"description", "'D'"}};
  } else if (table == "page_element_projections") {
    own = {{"id", "'pe1'"}, {"title", "'T'"}, {"section_text", "'S'"}, {"is_published", "1"}};
  } else if (table == "popup_projections") {
    own = {{"id", "'pop1'"}, {"is_published", "1"}, {"is_repeatable", "0"}};
  } else if (table == "menu_projections") {
    own = {{"id", "'m1'"}, {"menu_type", "'main'"}, {"is_enabled", "1"}};
  } else if (table == "customer_projections") {
    // The buyer identity columns are left out so that this row can also be inserted at schema
    // version 32, before they exist.
    own = {{"id", "'c1'"},
           {"source", "'customer'"},
           {"is_subscribed", "0"},
           {"has_access", "1"},
           {"is_banned", "0"}};
  } else if (table == "review_projections") {
    own = {{"id", "'r1'"}, {"source", "'google'"}, {"has_body", "0"}, {"is_approved", "1"}};
  } else if (table == "shop_logging_projections") {
    own = {{"id", "'l1'"},
           {"trigger_kind", "'SYSTEM'"},
           {"log_type", "'LOG'"},
           {"code", "0"},
           {"action_name", "'login'"},
           {"has_message", "0"},
           {"has_link", "0"},
           {"remote_created_at", kTime},
           {"retention_expires_at", "'2024-01-31T00:00:00.000Z'"}};
  } else if (table == "webhook_projections") {
    // Neither an origin nor a sealed part is given, which only the newest schema accepts. Tests at
    // older versions must add what that version still asks for.
    own = {{"id", "'w1'"}, {"webhook_type", "'Inventory'"}, {"has_owner", "0"}};
  } else if (table == "customer_inbox_state") {
    return {{"account_id", "'a1'"}, {"shop_id", "'s1'"}, {"kind", "'contacts'"}};
  } else if (table == "customer_inbox_records") {
    // The kind matches the base row of customer_inbox_state, and that state row must be stored
    // first or the foreign key refuses this one. The 58-byte envelope is the smallest accepted
    // size, since a case below shows 57 being refused.
    return {{"account_id", "'a1'"},
            {"shop_id", "'s1'"},
            {"kind", "'contacts'"},
            {"id", "'1'"},
            {"payload_envelope", blob_of(58)},
            {"payload_key_version", "1"}};
  } else if (table == "customer_comment_details") {
    // Has no kind column, unlike the inbox records, and can be inserted without a state row.
    return {{"account_id", "'a1'"},
            {"shop_id", "'s1'"},
            {"id", "'1'"},
            {"revision", "1"},
            {"payload_envelope", blob_of(58)},
            {"payload_key_version", "1"}};
  } else if (table == "review_sources_cache") {
    // The key alone is a valid row, so the remaining columns must have defaults or allow NULL.
    return tenant;
  } else {
    // ADD_FAILURE marks the test as failed but does not stop it. Control goes on and returns a row
    // of tenant and tail columns only, so a misspelt table name usually brings a second failure
    // from the INSERT itself.
    ADD_FAILURE() << "no base row for " << table;
  }
  Columns row = tenant;
  row.insert(row.end(), own.begin(), own.end());
  row.insert(row.end(), tail.begin(), tail.end());
  return row;
}

// INSERT of the table's base row with `changes` applied.
std::string row(std::string_view table, const Columns& changes = {}) {
  // A change may name a column of the base row, such as is_published, or one the base row leaves
  // out, such as html. Its value is again an SQL expression, so 'NULL' without inner quotes means
  // SQL NULL and not the word.
  return test::insert_sql(table, base_row(table), changes);
}

// Tables in an order in which their rows can be inserted.
constexpr std::string_view kTables[] = {
    "page_projections",         "blog_category_projections", "shop_blog_projections",
    "blog_article_projections", "page_element_projections",  "popup_projections",
    "menu_projections",         "customer_projections",      "review_projections",
    "shop_logging_projections", "webhook_projections",       "customer_inbox_state",
    "customer_inbox_records",   "customer_comment_details",  "review_sources_cache",
};

// The table's column names in declaration order.
std::vector<std::string> table_columns(Database& db, std::string_view table) {
  // Tests take this list before a migration and reuse it afterwards. That keeps later snapshots on
  // the same columns in the same order, even when the migration adds new ones.
  return texts_of(db,
                  "SELECT name FROM pragma_table_info('" + std::string(table) + "') ORDER BY cid");
}

// The named columns of every row of `table`, one line per row, quoted so
// that NULL, text and blob values stay apart; rows in key order.
std::vector<std::string> snapshot(Database& db, std::string_view table,
                                  const std::vector<std::string>& columns) {
  // Builds one text expression per row. For the columns id and visits it is quote(id) || '|' ||
  // quote(visits), which gives 'p1'|12 for a page with 12 visits. Without quote(), a single NULL
  // column would turn the whole concatenation into NULL and hide the rest of the row. The list
  // must not be empty, or the SELECT has no expression and fails to parse.
  std::string expr;
  for (const auto& column : columns) {
    if (!expr.empty()) expr += " || '|' || ";
    expr += "quote(" + column + ")";
  }
  // ORDER BY 1 sorts by the joined text, so the order depends on the leading columns in the list.
  // Comparing two snapshots therefore needs the same column list for both.
  return texts_of(db, "SELECT " + expr + " FROM " + std::string(table) + " ORDER BY 1");
}

// SQLite stores NULL as the sql of the indexes it makes itself for PRIMARY KEY and UNIQUE, so the
// filter leaves only those made by CREATE INDEX. Names come back sorted, and the expected lists in
// the tests must be written in that same order.
std::vector<std::string> index_names(Database& db, std::string_view table) {
  return texts_of(db,
                  "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL AND "
                  "tbl_name = '" +
                      std::string(table) + "' ORDER BY name");
}

// --------------------------------------------------------------- constraints

struct Case {
  // Shown through SCOPED_TRACE when the case fails, so it should identify the case on its own
  // among the many that share one loop.
  std::string name;
  // Must succeed, as a failure here is reported separately from the outcome of the statement under
  // test. It is undone together with the rest of the case.
  std::string before;  // run first and kept for the case (may be empty)
  // The one statement whose outcome is judged, either an INSERT, an UPDATE or an upsert.
  std::string sql;
  // Empty: accepted. Otherwise a text the refusal's message must contain.
  std::string refused_with;
};

// The empty last member is what marks the case as one that must succeed. Cases that need an
// earlier row are written out as a braced Case instead, because this helper leaves that member
// empty.
Case accepted(std::string name, std::string sql) {
  return {std::move(name), "", std::move(sql), ""};
}
// The default matches the start of SQLite's "CHECK constraint failed" message. An empty why would
// silently turn the case into one that expects success.
Case refused(std::string name, std::string sql, std::string why = "CHECK") {
  return {std::move(name), "", std::move(sql), std::move(why)};
}

// Distinct from SQLite's own CHECK message, so a case naming this text passes only if the pair
// rule refused the row. An identity of 4,097 bytes comes with its key version, satisfies the pair
// rule, and is expected to fail with CHECK instead.
constexpr std::string_view kPaired =
    "customer buyer identity payload and key version must be paired";

// Most limits are tested as a pair, the largest value that passes and the next one that fails, so
// that moving a limit by one breaks a case. A refused case should differ from a valid row in just
// the point it names. The deleted page with a title and the accepted tombstone, for example,
// differ only in whether title is NULL.
std::vector<Case> constraint_cases() {
  return {
      // Pages: a draft keeps its list metadata but never its body; a deleted
      // page keeps neither.
      accepted("page: published with content", row("page_projections")),
      accepted("page: named draft without body",
               row("page_projections",
                   {{"is_published", "0"}, {"content_available", "0"}, {"content_json", "NULL"}})),
      refused("page: draft with html", row("page_projections", {{"is_published", "0"},
                                                                {"content_available", "0"},
                                                                {"content_json", "NULL"},
                                                                {"html", "'<p>x</p>'"}})),
      refused("page: available but unpublished", row("page_projections", {{"is_published", "0"}})),
      refused("page: available without content",
              row("page_projections", {{"content_json", "NULL"}})),
      refused("page: deleted with a title", row("page_projections", {{"content_available", "0"},
                                                                     {"content_json", "NULL"},
                                                                     {"name", "NULL"},
                                                                     {"deleted_at", kTime}})),
      accepted("page: deleted tombstone", row("page_projections", {{"content_available", "0"},
                                                                   {"content_json", "NULL"},
                                                                   {"name", "NULL"},
                                                                   {"title", "NULL"},
                                                                   {"deleted_at", kTime}})),
      refused("page: direction up", row("page_projections", {{"direction", "'up'"}})),
      accepted("page: direction auto", row("page_projections", {{"direction", "'auto'"}})),
      refused("page: content not JSON", row("page_projections", {{"content_json", "'{'"}})),
      // Lengths count characters: 256 four-byte characters are 1,024 bytes.
      accepted("page: name of 256 characters",
               row("page_projections", {{"name", repeated(256, 0x1F600)}})),
      refused("page: name of 257 characters",
              row("page_projections", {{"name", repeated(257, 'n')}})),
      refused("page: upper-case hash",
              row("page_projections", {{"payload_hash", "'" + std::string(64, 'A') + "'"}})),
      refused("page: hash of 63 digits",
              row("page_projections", {{"payload_hash", "'" + std::string(63, 'a') + "'"}})),
      refused("page: negative visits", row("page_projections", {{"visits", "-1"}})),

      refused("blog category: name over 1,024",
              row("blog_category_projections", {{"category", repeated(1025, 'c')}})),
      accepted("blog category: empty name", row("blog_category_projections", {{"category", "''"}})),
      refused("shop blog: empty cluster id", row("shop_blog_projections", {{"cluster_id", "''"}})),

      // Articles: the base row's shop blog is not stored.
      accepted("article: shop blog not stored", row("blog_article_projections")),
      refused("article: other parent type",
              row("blog_article_projections", {{"parent_type", "'blog'"}})),
      refused("article: private and available",
              row("blog_article_projections", {{"is_private", "1"}})),
      refused("article: private with a slug",
              row("blog_article_projections", {{"is_private", "1"},
                                               {"content_available", "0"},
                                               {"title", "NULL"},
                                               {"body", "NULL"},
                                               {"description", "NULL"},
                                               {"slug", "'s'"}})),
      accepted("article: private without its document",
               row("blog_article_projections", {{"is_private", "1"},
                                                {"content_available", "0"},
                                                {"title", "NULL"},
                                                {"body", "NULL"},
                                                {"description", "NULL"}})),
      accepted("article: body of 20,971,520 characters",
               row("blog_article_projections", {{"body", repeated(20971520, 'b')}})),
      refused("article: body of 20,971,521 characters",
              row("blog_article_projections", {{"body", repeated(20971521, 'b')}})),

      refused("page element: payload without key version",
              row("page_element_projections", {{"secure_payload", blob_of(58)}})),
      refused("page element: key version without payload",
              row("page_element_projections", {{"secure_key_version", "1"}})),
      accepted("page element: largest sealed payload",
               row("page_element_projections",
                   {{"secure_payload", blob_of(4194368)}, {"secure_key_version", "1"}})),
      refused("page element: sealed payload one byte over",
              row("page_element_projections",
                  {{"secure_payload", blob_of(4194369)}, {"secure_key_version", "1"}})),
      refused("page element: tags not JSON",
              row("page_element_projections", {{"tags_json", "'['"}})),

      accepted("popup: no auto-hide", row("popup_projections", {{"auto_hide_seconds", "NULL"}})),
      refused("popup: auto-hide -1", row("popup_projections", {{"auto_hide_seconds", "-1"}})),
      refused("popup: direction over 32",
              row("popup_projections", {{"direction", repeated(33, 'd')}})),

      {"menu: second of a type in one shop", row("menu_projections", {{"id", "'m0'"}}),
       row("menu_projections"), "UNIQUE"},
      {"menu: same type in another shop", row("menu_projections", {{"shop_id", "'s2'"}}),
       row("menu_projections"), ""},
      refused("menu: empty type", row("menu_projections", {{"menu_type", "''"}})),

      // Customers.
      refused("customer: attributes a JSON string",
              row("customer_projections", {{"public_attributes_json", "'\"text\"'"}})),
      refused("customer: attributes a JSON number",
              row("customer_projections", {{"public_attributes_json", "'42'"}})),
      refused("customer: attributes not JSON",
              row("customer_projections", {{"public_attributes_json", "'{'"}})),
      accepted("customer: attributes an array",
               row("customer_projections", {{"public_attributes_json", "'[]'"}})),
      accepted("customer: attributes an object",
               row("customer_projections", {{"public_attributes_json", "'{}'"}})),
      refused("customer: three-letter country",
              row("customer_projections", {{"country_code", "'DEU'"}})),
      refused("customer: lower-case level",
              row("customer_projections", {{"loyalty_level", "'gold'"}})),
      accepted("customer: level GOLD", row("customer_projections", {{"loyalty_level", "'GOLD'"}})),
      refused("customer: two-letter currency", row("customer_projections", {{"currency", "'EU'"}})),
      refused("customer: other source", row("customer_projections", {{"source", "'guest'"}})),
      accepted("customer: largest broad payload",
               row("customer_projections",
                   {{"secure_payload", blob_of(4194362)}, {"secure_key_version", "1"}})),
      refused("customer: broad payload one byte over",
              row("customer_projections",
                  {{"secure_payload", blob_of(4194363)}, {"secure_key_version", "1"}})),
      refused("customer: identity without key version",
              row("customer_projections", {{"buyer_identity_secure_payload", blob_of(58)}}),
              std::string(kPaired)),
      refused("customer: identity key version alone",
              row("customer_projections", {{"buyer_identity_secure_key_version", "1"}}),
              std::string(kPaired)),
      accepted("customer: identity of 4,096 bytes",
               row("customer_projections", {{"buyer_identity_secure_payload", blob_of(4096)},
                                            {"buyer_identity_secure_key_version", "1"}})),
      refused("customer: identity of 4,097 bytes",
              row("customer_projections", {{"buyer_identity_secure_payload", blob_of(4097)},
                                           {"buyer_identity_secure_key_version", "1"}})),
      refused("customer: identity key version 0",
              row("customer_projections", {{"buyer_identity_secure_payload", blob_of(58)},
                                           {"buyer_identity_secure_key_version", "0"}})),
      {"customer: update clearing the identity pair",
       row("customer_projections", {{"buyer_identity_secure_payload", blob_of(58)},
                                    {"buyer_identity_secure_key_version", "1"}}),
       "UPDATE customer_projections SET buyer_identity_secure_payload = NULL,"
       " buyer_identity_secure_key_version = NULL",
       ""},
      {"customer: update clearing half the identity pair",
       row("customer_projections", {{"buyer_identity_secure_payload", blob_of(58)},
                                    {"buyer_identity_secure_key_version", "1"}}),
       "UPDATE customer_projections SET buyer_identity_secure_key_version = NULL",
       std::string(kPaired)},
      {"customer: upsert adding half a pair", row("customer_projections"),
       row("customer_projections", {{"buyer_identity_secure_payload", blob_of(58)},
                                    {"buyer_identity_secure_key_version", "1"}}) +
           " ON CONFLICT (account_id, shop_id, id) DO UPDATE SET"
           " buyer_identity_secure_payload = excluded.buyer_identity_secure_payload",
       std::string(kPaired)},

      // Reviews and shop logs.
      refused("review: other source", row("review_projections", {{"source", "'yelp'"}})),
      refused("review: rating 0", row("review_projections", {{"rating", "0"}})),
      refused("review: rating 6", row("review_projections", {{"rating", "6"}})),
      accepted("review: rating 5", row("review_projections", {{"rating", "5"}})),
      refused("review: lower-case sentiment",
              row("review_projections", {{"sentiment", "'positive'"}})),
      refused("review: empty image reference",
              row("review_projections", {{"image_reference", "''"}})),
      refused("review: attributes a JSON string",
              row("review_projections", {{"public_attributes_json", "'\"x\"'"}})),
      refused("shop log: other trigger",
              row("shop_logging_projections", {{"trigger_kind", "'USER'"}})),
      refused("shop log: other type", row("shop_logging_projections", {{"log_type", "'INFO'"}})),
      refused("shop log: empty action", row("shop_logging_projections", {{"action_name", "''"}})),
      refused("shop log: negative code", row("shop_logging_projections", {{"code", "-1"}})),
      refused("shop log: payload without key version",
              row("shop_logging_projections", {{"secure_payload", blob_of(58)}})),

      // Webhooks: only the origin is plain, and it may be unknown.
      accepted("webhook: no origin and no sealed part", row("webhook_projections")),
      accepted("webhook: type VelmoraOrder",
               row("webhook_projections", {{"webhook_type", "'VelmoraOrder'"}})),
      refused("webhook: type Order", row("webhook_projections", {{"webhook_type", "'Order'"}})),
      accepted("webhook: origin of 8 characters",
               row("webhook_projections", {{"endpoint_origin", "'http://a'"}})),
      refused("webhook: origin of 7 characters",
              row("webhook_projections", {{"endpoint_origin", "'http://'"}})),
      refused("webhook: origin with another scheme",
              row("webhook_projections", {{"endpoint_origin", "'ftp://example.com'"}})),
      refused("webhook: origin with an upper-case scheme",
              row("webhook_projections", {{"endpoint_origin", "'HTTPS://EXAMPLE.COM'"}})),
      refused("webhook: origin over 2,048",
              row("webhook_projections",
                  {{"endpoint_origin", "'https://' || " + repeated(2041, 'h')}})),
      refused("webhook: payload without key version",
              row("webhook_projections", {{"secure_payload", blob_of(58)}})),

      // Inbox caches.
      refused("inbox state: other kind", row("customer_inbox_state", {{"kind", "'messages'"}})),
      refused("inbox state: success ahead of generation",
              row("customer_inbox_state", {{"generation", "1"}, {"last_success_generation", "2"}})),
      accepted("inbox state: total 20,000", row("customer_inbox_state", {{"total", "20000"}})),
      refused("inbox state: total 20,001", row("customer_inbox_state", {{"total", "20001"}})),
      refused("inbox record: no state row", row("customer_inbox_records"), "FOREIGN KEY"),
      {"inbox record: id of 20 characters", row("customer_inbox_state"),
       row("customer_inbox_records", {{"id", "'" + std::string(20, '9') + "'"}}), ""},
      {"inbox record: id of 21 characters", row("customer_inbox_state"),
       row("customer_inbox_records", {{"id", "'" + std::string(21, '9') + "'"}}), "CHECK"},
      {"inbox record: envelope stored as text", row("customer_inbox_state"),
       row("customer_inbox_records", {{"payload_envelope", repeated(64, 'e')}}), "CHECK"},
      {"inbox record: envelope of 57 bytes", row("customer_inbox_state"),
       row("customer_inbox_records", {{"payload_envelope", blob_of(57)}}), "CHECK"},
      refused("comment detail: revision 0", row("customer_comment_details", {{"revision", "0"}})),
      refused("comment detail: envelope stored as text",
              row("customer_comment_details", {{"payload_envelope", repeated(64, 'e')}})),
      refused("comment detail: key version 0",
              row("customer_comment_details", {{"payload_key_version", "0"}})),

      accepted("review sources: empty cache", row("review_sources_cache")),
      accepted("review sources: largest snapshot",
               row("review_sources_cache",
                   {{"payload_envelope", blob_of(8388666)}, {"payload_key_version", "1"}})),
      refused("review sources: snapshot one byte over",
              row("review_sources_cache",
                  {{"payload_envelope", blob_of(8388667)}, {"payload_key_version", "1"}})),
      refused("review sources: snapshot stored as text",
              row("review_sources_cache",
                  {{"payload_envelope", repeated(64, 'e')}, {"payload_key_version", "1"}})),
      refused("review sources: snapshot without key version",
              row("review_sources_cache", {{"payload_envelope", blob_of(58)}})),
      refused("review sources: success ahead of generation",
              row("review_sources_cache", {{"last_success_generation", "1"}})),
  };
}

// One migrated database serves all cases, which avoids running the full migration list again for
// each. This works only because every case is rolled back, so a menu or customer left by one case
// cannot collide with the same key in the next.
TEST(ContentCustomerSchema, ConstraintsRefuseWhatTheyMustAndOnlyThat) {
  Database db = fresh_db();
  migrate(db, account_migrations());
  // Inserted outside the savepoint, so the account and both shops survive each rollback and are
  // there for the next case.
  exec_ok(db, kTenants);

  for (const Case& c : constraint_cases()) {
    SCOPED_TRACE(c.name);
    // Opened before the preparing statement so that both it and the tested one are undone. A
    // failed constraint normally undoes just its own statement and leaves the savepoint open,
    // which the rollback at the end of the loop relies on.
    exec_ok(db, "SAVEPOINT constraint_case");
    if (!c.before.empty()) exec_ok(db, c.before);
    // The result is kept instead of going through exec_ok, because a refusal is the wanted outcome
    // for many cases.
    auto done = db.exec(c.sql);
    if (c.refused_with.empty()) {
      EXPECT_TRUE(done) << done.error().message;
    } else if (done) {
      ADD_FAILURE() << "accepted, expected a refusal with " << c.refused_with;
    } else {
      // Checking the message as well as the failure catches a row refused for another reason. A
      // misspelt column, for instance, would also fail, but without the word CHECK in its message.
      EXPECT_NE(done.error().message.find(c.refused_with), std::string::npos)
          << done.error().message;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack. RELEASE then removes
    // it, as otherwise each pass would nest one level deeper.
    exec_ok(db, "ROLLBACK TO constraint_case; RELEASE constraint_case");
  }
}

// ------------------------------------------------------------------ cascades

TEST(ContentCustomerSchema, RemovingAShopFromTheAccountRemovesItsRowsOnly) {
  Database db = fresh_db();
  migrate(db, account_migrations());
  exec_ok(db, kTenants);
  // Both shops get rows with identical ids, so the inserts also show that the keys include the
  // shop. The inner loop must follow the order of kTables, since an inbox record needs its state
  // row of the same shop.
  for (std::string_view shop : {"'s1'", "'s2'"}) {
    for (std::string_view table : kTables) {
      exec_ok(db, row(table, {{"shop_id", std::string(shop)}}));
    }
  }

  // Only the link between account and shop is deleted. The rows in the 15 tables must disappear
  // through cascades, which SQLite runs only while foreign keys are enabled on the connection.
  exec_ok(db, "DELETE FROM account_shops WHERE account_id = 'a1' AND shop_id = 's1'");
  for (std::string_view table : kTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM " + std::string(table) + " WHERE shop_id = 's1'"),
              0);
    // The count for the other shop guards against a cascade that is too wide. A table emptied
    // completely would pass the check for 's1' but fail here.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM " + std::string(table) + " WHERE shop_id = 's2'"),
              1);
  }
}

TEST(ContentCustomerSchema, InboxRecordsGoWithTheirListOnly) {
  Database db = fresh_db();
  migrate(db, account_migrations());
  exec_ok(db, kTenants);
  // The record keeps id '1' in both passes, so the two rows differ only in kind. A cascade that
  // matched on account and shop alone would remove both.
  for (std::string_view kind : {"'contacts'", "'comments'"}) {
    exec_ok(db, row("customer_inbox_state", {{"kind", std::string(kind)}}));
    exec_ok(db, row("customer_inbox_records", {{"kind", std::string(kind)}}));
  }
  // Shares account, shop and id with the inbox records, yet must outlive the deletion of the
  // contacts list.
  exec_ok(db, row("customer_comment_details"));

  exec_ok(db, "DELETE FROM customer_inbox_state WHERE kind = 'contacts'");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM customer_inbox_records WHERE kind = 'contacts'"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM customer_inbox_records WHERE kind = 'comments'"), 1);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM customer_comment_details"), 1);
}

// --------------------------------------------------------- migration steps

const std::vector<std::string> kWebhookIndexes = {"idx_webhook_projections_origin",
                                                  "idx_webhook_projections_remote_updated",
                                                  "idx_webhook_projections_type_health"};

// Walks one table through three schema stages: 16 requires sealed part and origin, 48 requires
// only the origin, and the newest requires neither. Each stage tries an insert that the one before
// it refuses or would refuse.
TEST(ContentCustomerSchema, WebhookRebuildsKeepEveryRowAndRelaxTheirRules) {
  Database db = fresh_db();
  migrate(db, migrations_through(16));
  exec_ok(db, kTenants);
  // Before version 17 a webhook needs its sealed part and its origin.
  EXPECT_FALSE(db.exec(row("webhook_projections", {{"endpoint_origin", "'https://shop.test'"}})));
  // The seven changes and the seven base columns together set every column of the table, so a
  // rebuild that dropped or mixed up a column would show in the snapshot. The sealed part is 120
  // hex digits, or 60 non-zero bytes, which makes altered content visible too.
  exec_ok(db, row("webhook_projections", {{"endpoint_origin", "'https://shop.test:8443'"},
                                          {"fails", "3"},
                                          {"public_attributes_json", "'{\"a\":1}'"},
                                          {"secure_payload", "x'" + std::string(120, 'c') + "'"},
                                          {"secure_key_version", "1"},
                                          {"remote_created_at", kTime},
                                          {"last_synced_at", "'2024-02-02 10:00:00'"}}));
  const auto columns = table_columns(db, "webhook_projections");
  // Ties the row above to the table: 14 columns were set, so 14 must exist. The test stops here if
  // version 16 has a different number, because the snapshot might then contain columns that were
  // never filled.
  ASSERT_EQ(columns.size(), 14u);
  const auto before = snapshot(db, "webhook_projections", columns);

  migrate(db, migrations_through(48));
  EXPECT_EQ(snapshot(db, "webhook_projections", columns), before);
  // Dropping a table in SQLite drops its indexes as well, so a rebuild has to create them again.
  // The same check follows the last migration.
  EXPECT_EQ(index_names(db, "webhook_projections"), kWebhookIndexes);
  // Has an origin but no sealed part, the same combination that version 16 refused above.
  exec_ok(db, row("webhook_projections", {{"id", "'w2'"}, {"endpoint_origin", "'http://a.test'"}}));
  EXPECT_FALSE(db.exec(row("webhook_projections", {{"id", "'w3'"}})));  // origin still required

  migrate(db, account_migrations());
  EXPECT_EQ(table_columns(db, "webhook_projections"), columns);
  const auto after = snapshot(db, "webhook_projections", columns);
  // An ASSERT, because front() on an empty vector is undefined. The two rows are the original
  // webhook and 'w2', added at version 48.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.front(), before.front());
  EXPECT_EQ(index_names(db, "webhook_projections"), kWebhookIndexes);
  // The same statement that failed at version 48. The refused insert stored nothing, so id 'w3' is
  // still free.
  exec_ok(db, row("webhook_projections", {{"id", "'w3'"}}));
}

TEST(ContentCustomerSchema, ArticleRebuildKeepsRowsAndDropsTheBlogKey) {
  Database db = fresh_db();
  migrate(db, migrations_through(17));
  exec_ok(db, kTenants);
  // Has to come before the articles, as the schema at this version still checks parent_id against
  // stored shop blogs.
  exec_ok(db, row("shop_blog_projections"));
  exec_ok(db, row("blog_article_projections", {{"views", "7"}, {"faqs_json", "'[1]'"}}));
  // An unpublished article with NULL title, body and description, so the copy is checked for empty
  // columns as well as for full ones.
  exec_ok(db, row("blog_article_projections", {{"id", "'b2'"},
                                               {"is_published", "0"},
                                               {"content_available", "0"},
                                               {"title", "NULL"},
                                               {"body", "NULL"},
                                               {"description", "NULL"}}));
  // Up to version 17 an article needs its shop blog stored.
  EXPECT_FALSE(db.exec(row("blog_article_projections", {{"id", "'b3'"}, {"parent_id", "'gone'"}})));
  const auto columns = table_columns(db, "blog_article_projections");
  const auto before = snapshot(db, "blog_article_projections", columns);

  migrate(db, migrations_through(18));
  // Compares names and their order, so a rebuild that declares the columns in another sequence
  // fails even when it keeps all values.
  EXPECT_EQ(table_columns(db, "blog_article_projections"), columns);
  EXPECT_EQ(snapshot(db, "blog_article_projections", columns), before);
  EXPECT_EQ(index_names(db, "blog_article_projections"),
            (std::vector<std::string>{"idx_blog_article_projections_parent",
                                      "idx_blog_article_projections_public_updated",
                                      "idx_blog_article_projections_remote_updated"}));
  // Deleting the parent blog must succeed and leave both articles, which shows that neither a
  // restriction nor a cascade is left between the two tables.
  exec_ok(db, "DELETE FROM shop_blog_projections");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM blog_article_projections"), 2);
  // Repeats the insert refused at version 17, now that a parent_id may point to a blog that is not
  // stored.
  exec_ok(db, row("blog_article_projections", {{"id", "'b3'"}, {"parent_id", "'gone'"}}));
}

TEST(ContentCustomerSchema, BuyerIdentityPairArrivesEmptyOnStoredCustomers) {
  Database db = fresh_db();
  migrate(db, migrations_through(32));
  exec_ok(db, kTenants);
  exec_ok(db, row("customer_projections", {{"email_masked", "'j•••@•••'"},
                                           {"secure_payload", blob_of(100)},
                                           {"secure_key_version", "1"}}));
  // Taken at version 32, so the list lacks the two identity columns that version 33 adds. The
  // later snapshot can thus be compared directly, and the new columns are checked on their own.
  const auto columns = table_columns(db, "customer_projections");
  const auto before = snapshot(db, "customer_projections", columns);

  migrate(db, migrations_through(33));
  EXPECT_EQ(snapshot(db, "customer_projections", columns), before);
  // Both columns must be NULL together. A default in only one of them would leave stored customers
  // with half a pair, and their next update could then be refused.
  EXPECT_EQ(scalar(db,
                   "SELECT count(*) FROM customer_projections WHERE"
                   " buyer_identity_secure_payload IS NULL AND"
                   " buyer_identity_secure_key_version IS NULL"),
            1);
  // Updating other columns of a stored customer does not trip the pair rule.
  exec_ok(db, "UPDATE customer_projections SET chips = 5");
}

TEST(ContentCustomerSchema, PageReplayClearsOnlyThePagesPosition) {
  Database db = fresh_db();
  migrate(db, migrations_through(45));
  exec_ok(db, kTenants);
  // Makes four checkpoints with the same values, two for pages and two for products, so any
  // difference afterwards comes from the migration. All position fields are filled, since a field
  // that was NULL from the start could not show that it was cleared.
  for (std::string_view resource : {"pages", "products"}) {
    for (std::string_view shop : {"s1", "s2"}) {
      exec_ok(db,
              "INSERT INTO sync_checkpoints (account_id, shop_id, resource, checkpoint_cursor,"
              " resume_cursor, watermark, snapshot_at, last_remote_updated_at, last_remote_id,"
              " schema_version, generation, last_success_at, last_attempt_at,"
              " consecutive_failures, error_code, updated_at) VALUES ('a1', '" +
                  std::string(shop) + "', '" + std::string(resource) +
                  "', 'c', 'r', 'w', 's', '2024-01-01T00:00:00.000Z', '99', 1, 4,"
                  " '2024-01-02 00:00:00', '2024-01-03 00:00:00', 2,"
                  " 'sync_completed_with_warnings', '2024-01-04 00:00:00')");
    }
  }
  const std::vector<std::string> all = table_columns(db, "sync_checkpoints");
  // Records two position fields and updated_at for the products rows, in shop order. updated_at is
  // joined without quote(), which works because it is set on these rows; a NULL would blank the
  // whole line.
  const auto products_before =
      texts_of(db,
               "SELECT quote(checkpoint_cursor) || quote(last_remote_id) || updated_at FROM"
               " sync_checkpoints WHERE resource = 'products' ORDER BY shop_id");

  migrate(db, migrations_through(46));
  // A single count checks both halves of the rule: six position fields become NULL while
  // generation, times, failures and error code stay. A row that misses any one condition is not
  // counted, so the result 2 means both shops passed. Even updated_at must keep its old value.
  EXPECT_EQ(scalar(db,
                   "SELECT count(*) FROM sync_checkpoints WHERE resource = 'pages' AND"
                   " checkpoint_cursor IS NULL AND resume_cursor IS NULL AND"
                   " watermark IS NULL AND snapshot_at IS NULL AND"
                   " last_remote_updated_at IS NULL AND last_remote_id IS NULL AND"
                   " schema_version = 1 AND generation = 4 AND"
                   " last_success_at = '2024-01-02 00:00:00' AND"
                   " last_attempt_at = '2024-01-03 00:00:00' AND"
                   " consecutive_failures = 2 AND"
                   " error_code = 'sync_completed_with_warnings' AND"
                   " updated_at = '2024-01-04 00:00:00'"),
            2);
  EXPECT_EQ(texts_of(db,
                     "SELECT quote(checkpoint_cursor) || quote(last_remote_id) ||"
                     " updated_at FROM sync_checkpoints WHERE resource = 'products'"
                     " ORDER BY shop_id"),
            products_before);
  // The step may change data only, so the table must have the same columns as at version 45.
  EXPECT_EQ(table_columns(db, "sync_checkpoints"), all);
}

TEST(ContentCustomerSchema, PageRebuildKeepsRowsAndLetsDraftsKeepTheirMetadata) {
  Database db = fresh_db();
  migrate(db, migrations_through(47));
  exec_ok(db, kTenants);
  // A published page with optional columns filled in, to show that the rebuild copies more than
  // the required ones.
  exec_ok(db, row("page_projections", {{"html", "'<p>x</p>'"},
                                       {"seo_json", "'{\"t\":1}'"},
                                       {"visits", "12"},
                                       {"cluster_id", "'k1'"}}));
  // An unpublished page in the only form the older rule allowed, without name and title. It must
  // pass through unchanged and not gain any metadata on the way.
  exec_ok(db, row("page_projections", {{"id", "'p2'"},
                                       {"is_published", "0"},
                                       {"content_available", "0"},
                                       {"name", "NULL"},
                                       {"title", "NULL"},
                                       {"content_json", "NULL"},
                                       {"color", "'#fff'"}}));
  // Kept as a string because the identical statement runs twice, refused at version 47 and
  // accepted at 48. The first attempt stores nothing, so the snapshot holds just 'p1' and 'p2' and
  // id 'p3' stays free.
  const std::string named_draft = row("page_projections", {{"id", "'p3'"},
                                                           {"is_published", "0"},
                                                           {"content_available", "0"},
                                                           {"content_json", "NULL"}});
  // The old rule refused every named draft.
  EXPECT_FALSE(db.exec(named_draft));
  const auto columns = table_columns(db, "page_projections");
  const auto before = snapshot(db, "page_projections", columns);

  migrate(db, migrations_through(48));
  EXPECT_EQ(table_columns(db, "page_projections"), columns);
  EXPECT_EQ(snapshot(db, "page_projections", columns), before);
  EXPECT_EQ(
      index_names(db, "page_projections"),
      (std::vector<std::string>{"idx_page_projections_cluster", "idx_page_projections_public_name",
                                "idx_page_projections_remote_updated"}));
  exec_ok(db, named_draft);
}

}  // namespace
}  // namespace qv::storage
