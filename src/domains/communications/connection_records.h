#pragma once
// The member rules of the six connection and assistant resources: shop
// connections, their orders and logs, and the MCP connections, request logs
// and daily statistics. These rows are operational metadata only: no token,
// credential, prompt, tool argument or result, body or header is read.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "domains/communications/communications_record.h"

namespace qv::communications {

// `record` passed the size and scope checks; `kind` is one of the six.
// `retention_days` is the manifest's or the resource's default (the two log
// resources only).
CommsResult<CommunicationsRecord> normalize_connection_record(CommunicationsResourceKind kind,
                                                              const json::Object& record,
                                                              std::string_view scope_shop_id,
                                                              std::optional<std::uint32_t> retention_days);

}  // namespace qv::communications
