#pragma once
// Buffers that hold private plaintext (sensitive parts, media items before
// sealing): they never move to a larger block while they hold it, because
// the allocator would get the old block back with the plaintext still in
// it. They are sized up front, or grown by hand with the old block wiped.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "contract/sync_error.h"
#include "core/json.h"

namespace qv::catalog {

// Makes room for `needed` bytes: at least doubles the capacity, wiping the
// old block before it is released. Nothing happens when there is room.
void grow_wiped(std::vector<std::uint8_t>& buffer, std::size_t needed);

// Replaces what `out` holds with the canonical JSON of `value`. The text's
// exact size is measured first and `out` gets all the room the canonical
// writer asks for before it writes a byte (its old block wiped when it was
// too small), so it never moves while the text is written. ResponseTooLarge
// when the text would be longer than `cap`, before anything is written.
std::expected<void, sync::SyncErrorCode> write_private_canonical(const json::Value& value, std::size_t cap,
                                                                 std::string& out);

}  // namespace qv::catalog
