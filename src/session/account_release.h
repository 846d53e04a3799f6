#pragma once
// Memory that an account's reads keep outside its database (opened records
// kept between reads) must not outlive the account's session: whoever keeps
// such memory registers a function here once, and every quiesce of an
// account (switch, sign-out) calls each of them with the account's id.
//
// Threads: any thread. A hook runs on the quiescing thread, under no lock
// of this file; it must not wait on the account's operations.

#include <string_view>

namespace qv::sync {

using AccountReleaseHook = void (*)(std::string_view account_id);

// Registers `hook` for the rest of the process; a hook given twice runs once.
void add_account_release_hook(AccountReleaseHook hook);

// Runs every registered hook for the account.
void release_account_memory(std::string_view account_id);

}  // namespace qv::sync
