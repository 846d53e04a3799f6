#pragma once
// The member rules of the nine channel resources: e-mail campaigns, mail
// templates, the mail service, SMS templates, the SMS service, notification
// channels, notifications, bots and template messages. Members are read in
// a fixed order and the first refusal wins, so the order below is part of
// the behaviour.
//
// Pure functions; callable from any thread.

#include <string_view>

#include "core/json.h"
#include "domains/communications/communications_record.h"

namespace qv::communications {

// `record` passed the size and scope checks; `kind` is one of the nine.
CommsResult<CommunicationsRecord> normalize_channel_record(CommunicationsResourceKind kind, const json::Object& record,
                                                           std::string_view scope_shop_id);

}  // namespace qv::communications
