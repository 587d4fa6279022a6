// Access to a host stream (IBStream) with byte counts and typed errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "vexkit/abi/interfaces.hpp"

namespace vexkit::vst3 {

// One read or write moves at most this many bytes (the interface's 32-bit count).
inline constexpr int64_t kMaxTransfer = 2147483647;
// A whole-stream read accepts at most this many bytes.
inline constexpr int64_t kMaxReadAll = 0x10000000;
// The chunk a stream that cannot tell or seek is read in.
inline constexpr size_t kReadAllChunk = 4096;

// Bytes moved by one call, and why it stopped short (empty on success).
struct Transfer {
  int32_t count = 0;
  base::Error err;
};

// Wraps the host's stream for the duration of one host call. Holds no reference: the
// host keeps the stream alive for the call. Thread: the thread of that call.
class StreamWrapper {
 public:
  explicit StreamWrapper(abi::IBStream* stream) noexcept : stream_(stream) {}

  abi::IBStream* stream() const noexcept { return stream_; }

  Transfer Read(std::span<uint8_t> buffer) const;
  Transfer Write(std::span<const uint8_t> buffer) const;
  base::Result<int64_t> Seek(int64_t pos, int32_t mode) const;
  base::Result<int64_t> Tell() const;
  // Everything from the current position to the end; the stream is left after the
  // bytes read. Streams that cannot tell or seek are read in chunks.
  base::Result<std::vector<uint8_t>> ReadAll() const;

 private:
  base::Result<std::vector<uint8_t>> readChunked() const;
  // The stream's table, or the reason it cannot be called.
  base::Error unusable() const;

  abi::IBStream* stream_;
};

}  // namespace vexkit::vst3
