#pragma once
// The command table: one row per command of command_table.def, in table
// order, with how it runs and its body. The body a row points at first takes
// the command's page argument by the shared rule (take_request, take_text,
// take_optional_u16 of dispatcher.h), answers a failure with its rejection
// value, and otherwise hands the value to the area's handler
// (`commands::<name>`, declared in the area's *_commands.h).
//
// A row naming a handler that does not exist, or whose signature does not
// fit the row's argument, fails the build; a command not built yet has no
// body and answers like an unknown name.
//
// Constant data; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/dispatcher.h"

namespace qv::app {

// ---- Page arguments, as the table's third column names them ---------------

struct NoArgument {};

template <class Record>
struct Request {
  static std::expected<Record, std::string> take(const CommandCall& call) {
    return take_request<Record>(call);
  }
};

struct AccountId {
  static std::expected<std::string, std::string> take(const CommandCall& call) {
    return take_text(call, kAccountIdKey);
  }
};

struct Code {
  static std::expected<std::string, std::string> take(const CommandCall& call) {
    return take_text(call, kCodeKey);
  }
};

struct MaxPages {
  static std::expected<std::optional<std::uint16_t>, std::string> take(const CommandCall& call) {
    return take_optional_u16(call, kMaxPagesKey);
  }
};

// ---- The table --------------------------------------------------------------

// The 82 rows; row i names kCommandNames[i].
const CommandTable& command_table() noexcept;

}  // namespace qv::app
