#include "vexkit/framework/param/registry.hpp"

#include <algorithm>

#include "base/format.hpp"

namespace vexkit::param {

// One complete, immutable view of the registry: registration order plus a by-ID table sorted
// for binary search.
struct Registry::Index {
  std::vector<std::shared_ptr<Parameter>> order;
  std::vector<std::pair<uint32_t, Parameter*>> byID;

  Parameter* find(uint32_t id) const noexcept {
    auto it = std::lower_bound(byID.begin(), byID.end(), id,
                               [](const std::pair<uint32_t, Parameter*>& e, uint32_t key) { return e.first < key; });
    return it != byID.end() && it->first == id ? it->second : nullptr;
  }
};

Registry::Registry() {
  indexes_.push_back(std::make_unique<const Index>());
  current_.store(indexes_.back().get(), std::memory_order_release);
}

Registry::~Registry() = default;

base::Status Registry::Add(const std::vector<std::shared_ptr<Parameter>>& params) {
  std::lock_guard lock(writeMu_);
  auto next = std::make_unique<Index>(*current_.load(std::memory_order_relaxed));
  base::Error err;
  for (const std::shared_ptr<Parameter>& p : params) {
    if (p == nullptr) continue;
    if (next->find(p->ID) != nullptr) {
      err = base::Errorf("%w: %d", ErrDuplicateID, p->ID);
      break;
    }
    auto at = std::lower_bound(next->byID.begin(), next->byID.end(), p->ID,
                               [](const std::pair<uint32_t, Parameter*>& e, uint32_t key) { return e.first < key; });
    next->byID.insert(at, {p->ID, p.get()});
    next->order.push_back(p);
  }
  // Earlier indexes are kept: a reader may still be looking at one.
  indexes_.push_back(std::move(next));
  current_.store(indexes_.back().get(), std::memory_order_release);
  return base::ToStatus(std::move(err));
}

Parameter* Registry::GetOK(uint32_t id, bool* found) const noexcept {
  Parameter* p = current_.load(std::memory_order_acquire)->find(id);
  if (found != nullptr) *found = p != nullptr;
  return p;
}

double Registry::GetNormalized(uint32_t id, bool* found) const noexcept {
  const Parameter* p = GetOK(id, found);
  return p != nullptr ? p->GetNormalized() : 0.0;
}

Parameter* Registry::GetByIndex(int32_t index) const noexcept {
  const Index* idx = current_.load(std::memory_order_acquire);
  if (index < 0 || static_cast<size_t>(index) >= idx->order.size()) return nullptr;
  return idx->order[static_cast<size_t>(index)].get();
}

int32_t Registry::Count() const noexcept {
  return static_cast<int32_t>(current_.load(std::memory_order_acquire)->order.size());
}

std::vector<std::shared_ptr<Parameter>> Registry::All() const {
  return current_.load(std::memory_order_acquire)->order;
}

}  // namespace vexkit::param
