/*
 * Runs the inbox sanitizers over small JSON documents and checks what they accept, what they turn
 * it into and which error a refusal carries. The id, text and preview helpers are tested first on
 * single values, then the contact and comment sanitizers on whole objects. Most of those objects
 * come from two builders that start from a valid record and splice in a change, so a refusal can
 * be put down to that change alone. Refusals are InvalidResponse, except for a thread with too
 * many messages, which is ResponseTooLarge.
 */
#include "records/inbox_sanitizers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::sync {
namespace {

using test::parsed;

// A valid contact for shop 42 with `extra` members spliced in (later
// duplicates win, so they can also replace the defaults).
json::Value Contact(std::string_view extra = "") {
  // These members are enough for a contact to pass, so a test that adds nothing gets an accepted
  // record with an empty thread.
  std::string text =
      R"({"id":7,"shop_id":42,"waiting":false,"closed":true,"messages":[]})";
  // The closing brace is taken off and put back after the new members: "rate":6 turns the end into
  // "messages":[],"rate":6}. The caller passes complete members without a trailing comma. Empty
  // input skips this, since the added comma would leave invalid JSON.
  if (!extra.empty()) {
    text.pop_back();
    text += ",";
    text += extra;
    text += "}";
  }
  return parsed(text);
}

// The same splice for a comment. The defaults give id as a string and article_id as a number, so
// both spellings of an id are read even when nothing is added.
json::Value Comment(std::string_view extra = "") {
  std::string text = R"({"id":"9","article_id":3,"body":"hi","reviewed":true})";
  if (!extra.empty()) {
    text.pop_back();
    text += ",";
    text += extra;
    text += "}";
  }
  return parsed(text);
}

// An id passes only in its plain decimal spelling, from 1 up to 18446744073709551615, the largest
// unsigned 64-bit value. One more is refused, and so are 42.0 and 4e1, although both are whole
// numbers: the spelling counts, not just the value.
TEST(InboxIdTextTest, NumbersAndStringsByTheirDigits) {
  struct Case {
    std::string json;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"42", true},
      {R"("42")", true},
      {"18446744073709551615", true},
      {"18446744073709551616", false},
      {R"("123456789012345678901")", false},
      {R"("042")", false},
      {R"("0")", false},
      {"0", false},
      {R"(" 42")", false},
      {R"("+42")", false},
      {"42.0", false},
      {"-42", false},
      {"4e1", false},
      {"true", false},
      {"null", false},
      {"{}", false},
  };
  for (const Case& c : cases) {
    const json::Value v = parsed(c.json);
    const auto id = inbox_json_id_text(&v);
    EXPECT_EQ(id.has_value(), c.accepted) << c.json;
    if (id) {
      // The id comes back as its bare digits. For a quoted case the quotes are cut off: "42" is 4
      // characters long, so substr(1, 2) leaves 42.
      EXPECT_EQ(*id, c.json.front() == '"' ? c.json.substr(1, c.json.size() - 2) : c.json);
    } else {
      EXPECT_EQ(id.error(), SyncErrorCode::InvalidResponse);
    }
  }
  // A null pointer stands for a missing member. The required reader refuses it, while the optional
  // one succeeds with an empty result; value() would throw if it had returned an error instead.
  EXPECT_FALSE(inbox_json_id_text(nullptr).has_value());
  const json::Value null_value;
  EXPECT_EQ(inbox_optional_json_id(&null_value).value(), std::nullopt);
  EXPECT_EQ(inbox_optional_json_id(nullptr).value(), std::nullopt);
}

TEST(InboxOptionalTextTest, CapAndControlCharacters) {
  struct Case {
    std::string text;
    std::size_t cap;
    bool accepted;
  };
  // The cap is inclusive and counts bytes, so 8192 passes at 8192 and 8193 does not. Tab, CR and
  // LF are the control characters let through. U+0085 takes two bytes that are both above 0x7f, so
  // a check for low bytes alone would miss it.
  const std::vector<Case> cases = {
      {"tab\there", 64, true},
      {"lines\r\nhere", 64, true},
      {"", 64, true},
      {"bell\x07", 64, false},
      {"del\x7f", 64, false},
      {"next\xc2\x85line", 64, false},   // U+0085
      {"caf\xc3\xa9", 5, true},          // 5 bytes, 4 characters
      {"caf\xc3\xa9", 4, false},
      {std::string(8192, 'a'), 8192, true},
      {std::string(8193, 'a'), 8192, false},
  };
  for (const Case& c : cases) {
    const json::Value v(c.text);
    const auto read = inbox_optional_json_text(&v, c.cap);
    EXPECT_EQ(read.has_value(), c.accepted) << c.text.substr(0, 20);
    if (read) {
      // The outer result is success, the inner one presence. An empty string must therefore come
      // back as present text, not as an absent value.
      EXPECT_EQ(read->value(), c.text);
    }
  }
  const json::Value number = parsed("5");
  EXPECT_FALSE(inbox_optional_json_text(&number, 64).has_value());
  EXPECT_EQ(inbox_optional_json_text(nullptr, 64).value(), std::nullopt);
}

// The 600 characters take 1200 bytes, and the preview stops after 512 of them, which is 1024
// bytes. A cut at 512 bytes would keep only 256 characters.
TEST(MessagePreviewTest, CountsCharactersNotBytes) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "\xc3\xa9";  // é, two bytes each
  const auto preview = message_preview(text);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->size(), 512U * 2U);
  EXPECT_EQ(message_preview(std::string("short")), "short");
  EXPECT_EQ(message_preview(std::nullopt), std::nullopt);
}

// Ids are given partly as numbers and partly as strings and all come back as text. Null members
// read as absent, and an unknown member does not cause a refusal.
TEST(SanitizeContactTest, ReadsEveryField) {
  const json::Value v = parsed(R"({
    "id": "7", "shop_id": "42", "user_id": 5, "officer_id": null, "mention_id": "6",
    "name": "Ann", "email": "a@example.com", "phone": null, "url": "https://x.example",
    "category": "billing", "waiting": true, "closed": false, "rate": 5,
    "closed_at": null, "notify_at": "n", "created_at": "c", "updated_at": "u",
    "unknown_member": {"ignored": true},
    "messages": [
      {"user_id": 5, "user": "Ann", "message": "first", "date": "d1", "product": 11},
      {"officer": true, "message": "second", "date": "d2", "link": "l"}
    ]})");
  const auto contact = sanitize_contact_ticket(v, "42");
  ASSERT_TRUE(contact) << static_cast<int>(contact.error());
  EXPECT_EQ(contact->id, "7");
  EXPECT_EQ(contact->shop_id, "42");
  EXPECT_EQ(contact->user_id, "5");
  EXPECT_EQ(contact->officer_id, std::nullopt);
  EXPECT_EQ(contact->mention_id, "6");
  EXPECT_EQ(contact->category, "billing");
  EXPECT_TRUE(contact->waiting);
  EXPECT_FALSE(contact->closed);
  EXPECT_EQ(contact->rate, 5);
  // The input has no members for the count, the preview or the last date; all three are derived
  // from the messages array, the last two from its final entry.
  EXPECT_EQ(contact->message_count, 2U);
  EXPECT_EQ(contact->last_message_preview, "second");
  EXPECT_EQ(contact->last_message_at, "d2");
  ASSERT_EQ(contact->messages.size(), 2U);
  // The missing link stays empty, product 11 becomes text, the index is the position in the array,
  // and a missing officer flag reads as false.
  EXPECT_EQ(contact->messages[0],
            (ContactMessage{"5", "Ann", "first", "d1", std::nullopt, "11", 0, false}));
  EXPECT_EQ(contact->messages[1].index, 1U);
  EXPECT_TRUE(contact->messages[1].officer);
}

TEST(SanitizeContactTest, EmptyThreadHasNoPreview) {
  const auto contact = sanitize_contact_ticket(Contact(), "42");
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->message_count, 0U);
  EXPECT_EQ(contact->last_message_preview, std::nullopt);
  EXPECT_EQ(contact->last_message_at, std::nullopt);
  EXPECT_EQ(contact->rate, 0);

  // The last message decides, even when it has no text of its own.
  const auto silent = sanitize_contact_ticket(
      Contact(R"("messages":[{"message":"a","date":"d"},{"officer":null}])"), "42");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->last_message_preview, std::nullopt);
  EXPECT_EQ(silent->last_message_at, std::nullopt);
}

TEST(SanitizeContactTest, RuleBreaches) {
  struct Case {
    std::string extra;
    SyncErrorCode code;
  };
  const std::vector<Case> cases = {
      {R"("shop_id":43)", SyncErrorCode::InvalidResponse},
      {R"("shop_id":"042")", SyncErrorCode::InvalidResponse},
      {R"("shop_id":42.0)", SyncErrorCode::InvalidResponse},
      {R"("shop_id":-42)", SyncErrorCode::InvalidResponse},
      {R"("messages":null)", SyncErrorCode::InvalidResponse},
      {R"("messages":{})", SyncErrorCode::InvalidResponse},
      {R"("messages":[1])", SyncErrorCode::InvalidResponse},
      {R"("messages":[{"officer":"yes"}])", SyncErrorCode::InvalidResponse},
      {R"("messages":[{"product":"0"}])", SyncErrorCode::InvalidResponse},
      {R"("rate":6)", SyncErrorCode::InvalidResponse},
      {R"("rate":2.5)", SyncErrorCode::InvalidResponse},
      {R"("rate":"3")", SyncErrorCode::InvalidResponse},
      {R"("id":null)", SyncErrorCode::InvalidResponse},
      {R"("name":"bell\u0007")", SyncErrorCode::InvalidResponse},
      {R"("name":"\u0085")", SyncErrorCode::InvalidResponse},
      {R"("category":")" + std::string(513, 'c') + "\"", SyncErrorCode::InvalidResponse},
      {R"("closed":"true")", SyncErrorCode::InvalidResponse},
      {R"("waiting":null)", SyncErrorCode::InvalidResponse},
      {R"("created_at":")" + std::string(65, '1') + "\"", SyncErrorCode::InvalidResponse},
  };
  for (const Case& c : cases) {
    const auto contact = sanitize_contact_ticket(Contact(c.extra), "42");
    ASSERT_FALSE(contact.has_value()) << c.extra;
    EXPECT_EQ(contact.error(), c.code) << c.extra;
  }
  EXPECT_FALSE(sanitize_contact_ticket(parsed("[]"), "42").has_value());
  // Splicing can only add or replace members, so a missing one has to be erased from the parsed
  // value.
  json::Value no_waiting = Contact();
  no_waiting.as_object().erase("waiting");
  EXPECT_FALSE(sanitize_contact_ticket(no_waiting, "42").has_value());
}

TEST(SanitizeContactTest, GoodFieldsThatMustPass) {
  for (const std::string extra : {R"("rate":null)", R"("rate":0)", R"("name":"a\tb\nc\r")",
                                  R"("name":"")", R"("shop_id":"42")"}) {
    EXPECT_TRUE(sanitize_contact_ticket(Contact(extra), "42").has_value()) << extra;
  }
  // An empty name is kept as an empty string and does not turn into an absent one.
  const auto empty_name = sanitize_contact_ticket(Contact(R"("name":"")"), "42");
  ASSERT_TRUE(empty_name);
  EXPECT_EQ(empty_name->name, "");
}

// The limit is inclusive. With a limit of 2, the loop leaves [{},{}, and swapping the last comma
// for a bracket gives the two messages that pass; appending {}] instead gives three. Empty objects
// work because no member of a message is required.
TEST(SanitizeContactTest, MessageLimitIsResponseTooLarge) {
  std::string messages = R"("messages":[)";
  for (std::size_t i = 0; i < kMaxContactMessages; ++i) messages += "{},";
  std::string at_limit = messages;
  at_limit.back() = ']';
  EXPECT_TRUE(sanitize_contact_ticket(Contact(at_limit), "42").has_value());
  messages += "{}]";
  const auto over = sanitize_contact_ticket(Contact(messages), "42");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), SyncErrorCode::ResponseTooLarge);

  // A wrong shop is found first, whatever the messages hold.
  const auto wrong_shop = sanitize_contact_ticket(Contact(messages + R"(,"shop_id":1)"), "42");
  ASSERT_FALSE(wrong_shop);
  EXPECT_EQ(wrong_shop.error(), SyncErrorCode::InvalidResponse);
}

// The number 7 in user_id and the string "7" in the user's id count as the same user, since both
// are compared as ids. The likes value is 2^53 - 1, the highest accepted; the next integer is
// among the refusals below.
TEST(SanitizeCommentTest, ReadsEveryField) {
  const auto comment = sanitize_article_comment(parsed(R"({
    "id": 9, "article_id": "3", "body": "text", "user_id": 7,
    "user": {"id": "7", "name": "Bo", "email": null, "verified": true},
    "reply": "thanks", "reviewed": false, "likes": 9007199254740991,
    "created_at": "c", "deleted_at": null})"));
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->id, "9");
  EXPECT_EQ(comment->article_id, "3");
  EXPECT_EQ(comment->body, "text");
  EXPECT_EQ(comment->user_id, "7");
  ASSERT_TRUE(comment->user);
  EXPECT_EQ(*comment->user, (CommentUser{"7", "Bo", std::nullopt, std::nullopt, true}));
  EXPECT_EQ(comment->reply, "thanks");
  EXPECT_FALSE(comment->reviewed);
  EXPECT_EQ(comment->likes, 9007199254740991ULL);
  EXPECT_EQ(comment->created_at, "c");
  EXPECT_EQ(comment->updated_at, std::nullopt);

  const auto minimal = sanitize_article_comment(Comment());
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->likes, 0U);
  EXPECT_EQ(minimal->user, std::nullopt);
}

TEST(SanitizeCommentTest, RuleBreaches) {
  // When both user ids are present they must agree, and a user object needs an id of its own. The
  // long reply is one byte over 256 KiB and gives InvalidResponse, not ResponseTooLarge.
  const std::vector<std::string> refused = {
      R"("user_id":7,"user":{"id":8})",
      R"("user":{"name":"no id"})",
      R"("user":"Bo")",
      R"("user":{"id":1,"verified":"yes"})",
      R"("body":null)",
      R"("body":5)",
      R"("reviewed":null)",
      R"("reviewed":1)",
      R"("likes":9007199254740992)",
      R"("likes":-1)",
      R"("likes":1.5)",
      R"("likes":"3")",
      R"("article_id":0)",
      R"("id":"9 ")",
      R"("reply":")" + std::string(262145, 'r') + "\"",
      R"("deleted_at":"\u0001")",
  };
  for (const std::string& extra : refused) {
    const auto comment = sanitize_article_comment(Comment(extra));
    ASSERT_FALSE(comment.has_value()) << extra.substr(0, 40);
    EXPECT_EQ(comment.error(), SyncErrorCode::InvalidResponse);
  }
  json::Value no_body = Comment();
  no_body.as_object().erase("body");
  EXPECT_FALSE(sanitize_article_comment(no_body).has_value());
  EXPECT_FALSE(sanitize_article_comment(parsed("null")).has_value());
}

// The two ids are compared only if the comment names a user_id; the nested id does not fill it in.
// Null user and likes count as absent, and an empty body passes although a null or missing one is
// refused.
TEST(SanitizeCommentTest, UserWithoutCommentUserIdPasses) {
  const auto comment = sanitize_article_comment(Comment(R"("user":{"id":8})"));
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->user_id, std::nullopt);
  EXPECT_EQ(comment->user->id, "8");
  EXPECT_EQ(comment->user->verified, std::nullopt);
  EXPECT_TRUE(sanitize_article_comment(Comment(R"("user":null,"likes":null,"body":"")")));
}

}  // namespace
}  // namespace qv::sync
