// What a kept inbox list leaves in the memory it frees when it is dropped:
// none of the plaintext it kept (the records as written, the lowered
// search texts), whether the set goes with the last read that held it or
// with the registry's drop.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "domains/customers/inbox_kept.h"
#include "freed_watch.h"
#include "records/kept_records.h"

namespace qv::customers {
namespace {

using qv::test::freed_copies_of;

OpenedInbox opened(InboxKind kind, std::string_view record) {
  OpenedInbox inbox;
  auto value = json::parse(record);
  EXPECT_TRUE(value);
  if (value) inbox.records.push_back(std::move(*value));
  inbox.revision = "1";
  inbox.total = 1;
  (void)kind;
  return inbox;
}

TEST(KeptListMemory, NoFreedBlockKeepsWhatTheListKept) {
  const struct {
    InboxKind kind;
    std::string record;
    std::string_view watched;
  } cases[] = {
      {InboxKind::Contacts,
       R"({"id":11,"shop_id":77,"waiting":false,"closed":false,"email":"zq7.watched.mailbox@example.test",)"
       R"("messages":[{"message":"zqx the door code is 4711","officer":false}]})",
       "zq7.watched.mailbox@example.test"},
      {InboxKind::Contacts, R"({"id":11,"shop_id":77,"waiting":false,"closed":false,"messages":[{"message":"zqx the door code is 4711"}]})",
       "the door code is 4711"},
      {InboxKind::Comments,
       R"({"id":21,"article_id":5,"body":"zqx wrote: the parcel came open","reviewed":false,"likes":0})",
       "zqx wrote: the parcel came open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.watched);
    const OpenedInbox inbox = opened(c.kind, c.record);
    std::shared_ptr<KeptInboxList> list = build_kept_inbox_list(c.kind, inbox, "77");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 1U) << "the record is kept";
    EXPECT_NE(list->items[0].search.find(c.watched), std::string_view::npos);

    // Through the registry, as a read keeps it, then dropped there.
    const sync::KeptOwner owner{"4242", "77", std::string(kept_inbox_cache(c.kind))};
    ASSERT_TRUE(sync::keep_set(owner, "g", "key", list, sync::kept_epoch()));
    list.reset();
    EXPECT_EQ(freed_copies_of(c.watched, [&] { sync::drop_kept_set(owner); }), 0);
  }
}

TEST(KeptListMemory, TheArenaWipesEveryBlock) {
  const std::string small = "zqx short private text";
  const std::string large = "zqx " + std::string(2 << 20, 'p') + " end";
  EXPECT_EQ(freed_copies_of("zqx short private", [&] {
              sync::KeptArena arena;
              (void)arena.keep(small);
              (void)arena.keep(large);
            }),
            0);
}

}  // namespace
}  // namespace qv::customers
