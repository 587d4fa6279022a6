// A single-producer, single-consumer ring of trivially copyable items, sized once.
//
// The producer (typically the audio thread) never waits, locks or allocates: what does not fit
// is dropped and counted. The consumer takes what has arrived in order. Head and tail are the
// only shared words; each side writes one of them.
//
// Threads: construction and destruction on a set-up thread while neither side runs; Push from
// one producer thread, Pop/Available/Discard from one consumer thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace dsp::spectrum {

template <typename T>
class Ring {
  static_assert(std::is_trivially_copyable_v<T>, "items are copied with plain stores");

 public:
  // Holds at least `capacity` items (rounded up to a power of two, at least 2).
  explicit Ring(size_t capacity)
      : size_(std::bit_ceil(std::max<size_t>(capacity, 2))), mask_(size_ - 1), items_(std::make_unique<T[]>(size_)) {}

  size_t Capacity() const noexcept { return size_; }

  // Producer: appends as many of `items` as fit; returns how many did.
  size_t Push(std::span<const T> items) noexcept {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    const size_t room = size_ - static_cast<size_t>(head - tail);
    const size_t n = std::min(room, items.size());
    copyIn(head, items.first(n));
    head_.store(head + n, std::memory_order_release);
    if (n < items.size()) dropped_.fetch_add(items.size() - n, std::memory_order_relaxed);
    return n;
  }

  // Consumer: takes up to out.size() of the oldest items; returns how many.
  size_t Pop(std::span<T> out) noexcept {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    const uint64_t head = head_.load(std::memory_order_acquire);
    const size_t n = std::min(static_cast<size_t>(head - tail), out.size());
    copyOut(tail, out.first(n));
    tail_.store(tail + n, std::memory_order_release);
    return n;
  }

  // Consumer: items waiting.
  size_t Available() const noexcept {
    return static_cast<size_t>(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed));
  }

  // Consumer: forgets everything waiting.
  void Discard() noexcept { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

  // Any thread: items the producer could not place so far.
  uint64_t Dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  void copyIn(uint64_t at, std::span<const T> items) noexcept {
    const size_t start = static_cast<size_t>(at) & mask_;
    const size_t first = std::min(items.size(), size_ - start);
    std::copy_n(items.data(), first, items_.get() + start);
    std::copy_n(items.data() + first, items.size() - first, items_.get());
  }
  void copyOut(uint64_t at, std::span<T> out) const noexcept {
    const size_t start = static_cast<size_t>(at) & mask_;
    const size_t first = std::min(out.size(), size_ - start);
    std::copy_n(items_.get() + start, first, out.data());
    std::copy_n(items_.get(), out.size() - first, out.data() + first);
  }

  const size_t size_;
  const size_t mask_;
  std::unique_ptr<T[]> items_;
  // Written by one side each; apart so the two sides do not share a cache line.
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
  alignas(64) std::atomic<uint64_t> dropped_{0};
};

}  // namespace dsp::spectrum
