#pragma once
// The canonical copy of a JSON value: every object's members in ascending
// byte order of their names, arrays in their own order, scalars (numbers by
// their wire text) unchanged. Written compactly with json::write_canonical,
// equal data always gives equal text, so `_json` columns, sealed plaintexts
// and payload hashes do not depend on the member order the server sent.
//
// Thread-safety: pure function; callable from any thread.

#include "core/json.h"

namespace qv::logistics {

// Deep copy of `value` in canonical member order. Cannot fail.
json::Value canonical_json_copy(const json::Value& value);

}  // namespace qv::logistics
