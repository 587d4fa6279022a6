// Errors as values: a message, an optional wrapped cause and an identity.
//
// A named error (`inline const Error ErrX = Error::New("...")`) keeps its identity when
// wrapped, so `Is(err, ErrX)` still finds it behind any number of "step: %w" layers.
// An empty Error means "no error"; it converts to false.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Extra, typed information carried by an error (for example an error code).
// Found again with Error::As<T>() anywhere in the chain.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error() noexcept = default;

  // A new error with its own identity.
  static Error New(std::string message);
  // A new error with `message` as its whole text and `cause` as what it wraps.
  static Error Wrap(std::string message, Error cause);
  // A new error that carries a detail record (and optionally wraps a cause).
  static Error WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail, Error cause = {});
  // One error standing for several: the messages joined by newlines, each part still
  // matchable by Is/As. Empty errors are dropped; no errors at all give an empty Error.
  static Error Join(const std::vector<Error>& errors);
  // `message` as the whole text, wrapping every error in `causes` (empty ones dropped).
  static Error WrapAll(std::string message, const std::vector<Error>& causes);

  explicit operator bool() const noexcept { return node_ != nullptr; }
  bool Ok() const noexcept { return node_ == nullptr; }

  // The full text (empty for no error).
  const std::string& Message() const noexcept;
  // The wrapped cause (empty when none).
  Error Unwrap() const;

  // True when this error or anything it wraps (or joins) has the identity of `target`.
  bool Is(const Error& target) const noexcept;

  // The first detail of type T in the chain, or null.
  template <class T>
  const T* As() const noexcept {
    const T* found = nullptr;
    Visit([&found](const ErrorDetail* d) {
      if (found == nullptr && d != nullptr) found = dynamic_cast<const T*>(d);
      return found != nullptr;
    });
    return found;
  }

  // Same identity (not the same text).
  friend bool operator==(const Error& a, const Error& b) noexcept { return a.node_ == b.node_; }

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  template <class F>
  bool Visit(F&& f) const noexcept;
  static bool VisitNode(const Node* n, bool (*fn)(void*, const ErrorDetail*), void* ctx) noexcept;

  std::shared_ptr<const Node> node_;
};

inline bool Is(const Error& err, const Error& target) noexcept { return err.Is(target); }

template <class F>
bool Error::Visit(F&& f) const noexcept {
  auto thunk = [](void* ctx, const ErrorDetail* d) { return (*static_cast<F*>(ctx))(d); };
  return VisitNode(node_.get(), thunk, &f);
}

// Results: a value or an error.
template <class T>
using Result = std::expected<T, Error>;
// The outcome of a step that yields nothing.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// Status of an Error: success when empty.
inline Status ToStatus(Error e) {
  if (e) return Fail(std::move(e));
  return {};
}

}  // namespace base
