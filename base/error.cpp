#include "base/error.hpp"

namespace base {

struct Error::Node {
  std::string message;
  std::shared_ptr<const Node> cause;
  std::vector<std::shared_ptr<const Node>> joined;
  std::shared_ptr<const ErrorDetail> detail;
};

namespace {
const std::string kEmpty;
}

Error Error::New(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  return Error(std::move(n));
}

Error Error::Wrap(std::string message, Error cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->cause = std::move(cause.node_);
  return Error(std::move(n));
}

Error Error::WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail, Error cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->cause = std::move(cause.node_);
  n->detail = std::move(detail);
  return Error(std::move(n));
}

Error Error::Join(const std::vector<Error>& errors) {
  auto n = std::make_shared<Node>();
  for (const Error& e : errors) {
    if (!e) continue;
    if (!n->joined.empty()) n->message += '\n';
    n->message += e.Message();
    n->joined.push_back(e.node_);
  }
  if (n->joined.empty()) return {};
  return Error(std::move(n));
}

Error Error::WrapAll(std::string message, const std::vector<Error>& causes) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  for (const Error& e : causes)
    if (e) n->joined.push_back(e.node_);
  return Error(std::move(n));
}

const std::string& Error::Message() const noexcept { return node_ ? node_->message : kEmpty; }

Error Error::Unwrap() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::Is(const Error& target) const noexcept {
  if (!target.node_) return !node_;
  const Node* want = target.node_.get();
  // Depth-first over causes and joined parts.
  std::vector<const Node*> stack;
  if (node_) stack.push_back(node_.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n == want) return true;
    if (n->cause) stack.push_back(n->cause.get());
    for (const auto& j : n->joined) stack.push_back(j.get());
  }
  return false;
}

bool Error::VisitNode(const Node* n, bool (*fn)(void*, const ErrorDetail*), void* ctx) noexcept {
  for (; n != nullptr; n = n->cause.get()) {
    if (n->detail && fn(ctx, n->detail.get())) return true;
    for (const auto& j : n->joined)
      if (VisitNode(j.get(), fn, ctx)) return true;
  }
  return false;
}

}  // namespace base
