#pragma once
// Errors are values: fallible functions return std::expected<T, E>.
// g++ 12 lacks the monadic members, so QV_TRY keeps early returns short.

#include <expected>
#include <utility>

namespace qv {

using std::expected;
using std::unexpected;

}  // namespace qv

#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// QV_TRY(var, expr): evaluates expr (an expected); on error returns its error
// from the enclosing function, otherwise moves the value into `var`.
#define QV_TRY(var, expr)                                              \
  auto QV_CONCAT(qv_try_, __LINE__) = (expr);                          \
  if (!QV_CONCAT(qv_try_, __LINE__))                                   \
    return ::std::unexpected(std::move(QV_CONCAT(qv_try_, __LINE__)).error()); \
  var = std::move(*QV_CONCAT(qv_try_, __LINE__))

// QV_TRY_VOID(expr): for expected<void, E>.
#define QV_TRY_VOID(expr)                                              \
  do {                                                                 \
    auto qv_try_void_ = (expr);                                        \
    if (!qv_try_void_) return ::std::unexpected(std::move(qv_try_void_).error()); \
  } while (0)
