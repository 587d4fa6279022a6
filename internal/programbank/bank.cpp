/*
 * Holds a value for each control in each slot, as atomic 64-bit patterns in one heap record that
 * slots_ points to. Select writes into and reads from that record in place, while Load builds a
 * new record and swaps the pointer. Two counters keep them apart: the record's revision lets Save
 * detect a half-written slot, and readers_ tells Load when the replaced record can be deleted.
 */
#include "internal/programbank/bank.hpp"

#include <bit>
#include <thread>

namespace programbank {

Bank::slotValues::slotValues(std::size_t n) : values(new std::atomic<uint64_t>[n]) {
  // Relaxed order is enough because the record is still private here; the later store or exchange
  // on slots_ is what publishes it.
  for (std::size_t i = 0; i < n; ++i) values[i].store(0, std::memory_order_relaxed);
}

Bank::Bank(std::vector<std::shared_ptr<Parameter>> controls, int count)
    : controls_(std::move(controls)), count_(count < 0 ? 0 : count) {}

Bank::~Bank() { delete slots_.load(); }

std::unique_ptr<Bank> Bank::New(std::vector<std::shared_ptr<Parameter>> controls, int count,
                                const DefaultFor& defaultFor) {
  std::unique_ptr<Bank> bank(new Bank(std::move(controls), count));
  const std::size_t n = bank->controls_.size();
  auto* record = new slotValues(bank->valueCount());
  for (int s = 0; s < bank->count_; ++s) {
    for (std::size_t i = 0; i < n; ++i) {
      const double v = defaultFor ? defaultFor(s, static_cast<int>(i)) : 0.0;
      // Slot-major index: with 5 controls, control 1 of slot 2 is at 2 * 5 + 1 = 11.
      record->values[static_cast<std::size_t>(s) * n + i].store(std::bit_cast<uint64_t>(v));
    }
  }
  bank->slots_.store(record);
  return bank;
}

std::size_t Bank::valueCount() const noexcept { return static_cast<std::size_t>(count_) * controls_.size(); }

Bank::slotValues* Bank::acquire() const noexcept {
  // The count must rise before the pointer is loaded. The other way round, Load could swap the
  // record, see zero readers and delete it while this caller still held its address.
  readers_.fetch_add(1);
  return slots_.load();
}

void Bank::releaseRecord() const noexcept { readers_.fetch_sub(1); }

void Bank::BindSelector(Parameter* selector) noexcept { selector_.store(selector); }

double Bank::SlotValue(int slot, int index) const noexcept {
  if (slot < 0 || slot >= count_ || index < 0 || index >= Controls()) return 0;
  slotValues* record = acquire();
  const uint64_t bits =
      record->values[static_cast<std::size_t>(slot) * controls_.size() + static_cast<std::size_t>(index)].load();
  releaseRecord();
  return std::bit_cast<double>(bits);
}

void Bank::Select(int32_t index) noexcept {
  if (index < 0 || index >= count_) return;
  int32_t previous = active_.exchange(index);
  if (Parameter* selector = selector_.load()) {
    // The program-change parameter still names the program being left.
    const double plain = selector->GetPlain();
    // Casting a double outside the int32 range is undefined, so the range is tested first. NaN
    // fails the test as well and gives -1, which skips the store into the slot being left.
    previous = plain >= -2147483648.0 && plain < 2147483648.0 ? static_cast<int32_t>(plain) : -1;
  }
  if (index == previous) return;

  const std::size_t n = controls_.size();
  slotValues* record = acquire();
  if (previous >= 0 && previous < count_) {
    std::atomic<uint64_t>* slot = &record->values[static_cast<std::size_t>(previous) * n];
    // The revision is odd while the slot is being written and even again afterwards; only this
    // half of Select changes the record, so only it is bracketed.
    record->revision.fetch_add(1);
    for (std::size_t i = 0; i < n; ++i) {
      slot[i].store(std::bit_cast<uint64_t>(controls_[i]->GetNormalized()));
    }
    record->revision.fetch_add(1);
  }
  const std::atomic<uint64_t>* chosen = &record->values[static_cast<std::size_t>(index) * n];
  for (std::size_t i = 0; i < n; ++i) {
    controls_[i]->SetNormalized(std::bit_cast<double>(chosen[i].load()));
  }
  releaseRecord();
}

base::Status Bank::Save(vexkit::state::Writer& writer) const {
  const std::size_t count = valueCount();
  std::vector<uint64_t> values(count);
  slotValues* record = acquire();
  for (;;) {
    const uint64_t before = record->revision.load();
    if (before % 2 != 0) {
      std::this_thread::yield();
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) values[i] = record->values[i].load();
    // The copy counts only if no write began meanwhile: if the revision was 4 before and is 5 or 6
    // now, the values may mix two states and are read again.
    if (record->revision.load() == before) break;
  }
  releaseRecord();

  std::vector<uint8_t> payload(payloadSize(count));
  encodePayload(values, payload);
  return vexkit::state::WriteAll(writer, payload);
}

base::Status Bank::Load(vexkit::state::Reader& reader) {
  const std::size_t count = valueCount();
  // One byte more than a valid payload, so an over-long one is seen as such.
  auto bytes = vexkit::state::ReadAtMost(reader, payloadSize(count) + 1);
  if (!bytes) return base::Fail(bytes.error());
  if (bytes->empty()) return {};

  auto values = decodePayload(*bytes, count);
  if (!values) return base::Fail(values.error());

  auto* record = new slotValues(count);
  for (std::size_t i = 0; i < count; ++i) record->values[i].store((*values)[i]);
  // The new record is complete before the swap, and a reader arriving later gets it instead of the
  // old one.
  slotValues* old = slots_.exchange(record);
  // A Select or Save that loaded `old` before the exchange is still inside; wait it out.
  while (readers_.load() != 0) std::this_thread::yield();
  delete old;
  return {};
}

}  // namespace programbank
