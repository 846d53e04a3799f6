#pragma once
// A text that holds a credential (a token, a stored record's JSON) and
// overwrites its characters whenever it lets go of them: when destroyed,
// assigned over, or moved from.
//
// A moved std::string may leave its characters in the source's inline
// buffer, so moves here copy and then wipe the source instead.
//
// Thread-safety: a plain value; not shared between threads while written.

#include <string>
#include <string_view>
#include <utility>

#include "core/crypto.h"

namespace qv::auth {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : text_(text) {}
  // Takes the text over; the argument is wiped.
  explicit SecretText(std::string&& text) : text_(text) { crypto::wipe(text); }
  ~SecretText() { crypto::wipe(text_); }

  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText(SecretText&& other) noexcept : text_(other.text_) { other.clear(); }
  SecretText& operator=(const SecretText& other) {
    if (this != &other) assign(other.text_);
    return *this;
  }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      assign(other.text_);
      other.clear();
    }
    return *this;
  }

  std::string_view view() const noexcept { return text_; }
  const std::string& str() const noexcept { return text_; }
  std::size_t size() const noexcept { return text_.size(); }
  bool empty() const noexcept { return text_.empty(); }

  void clear() noexcept {
    crypto::wipe(text_);
    text_.clear();
  }

  friend bool operator==(const SecretText& a, const SecretText& b) noexcept {
    return a.text_ == b.text_;
  }

 private:
  void assign(std::string_view text) {
    clear();
    text_.assign(text.data(), text.size());
  }

  std::string text_;
};

}  // namespace qv::auth
