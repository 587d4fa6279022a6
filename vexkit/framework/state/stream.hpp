// Byte streams for state: what the state manager and an effect's custom section read from and
// write to. Everything here works in memory; the host's streams are read whole before and written
// whole after (the host-stream layer does that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace vexkit::state {

// The end of a stream, before any byte of the item being read.
inline const base::Error ErrEOF = base::Error::New("EOF");
// The end of a stream inside an item.
inline const base::Error ErrUnexpectedEOF = base::Error::New("unexpected EOF");
// A writer took fewer bytes than it was given without saying why.
inline const base::Error ErrShortWrite = base::Error::New("short write");

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to buf.size() bytes; 0 for a non-empty buffer means the end of the stream.
  virtual base::Result<size_t> Read(std::span<uint8_t> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes the bytes; returns how many were taken.
  virtual base::Result<size_t> Write(std::span<const uint8_t> data) = 0;
};

// Reads from a byte range it does not own.
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::span<const uint8_t> data) : data_(data) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override;
  size_t Remaining() const { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// At most `limit` bytes of another reader.
class LimitedReader final : public Reader {
 public:
  LimitedReader(Reader& inner, uint64_t limit) : inner_(inner), left_(limit) {}
  base::Result<size_t> Read(std::span<uint8_t> buf) override;
  uint64_t Left() const { return left_; }

 private:
  Reader& inner_;
  uint64_t left_;
};

// Appends to a growing byte buffer.
class BufferWriter final : public Writer {
 public:
  base::Result<size_t> Write(std::span<const uint8_t> data) override;
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Fills `buf` completely: ErrEOF when the stream ended before the first byte, ErrUnexpectedEOF
// when it ended inside, or the reader's own error.
base::Status ReadFull(Reader& r, std::span<uint8_t> buf);
// Reads until the end of the stream, but never more than `limit` bytes.
base::Result<std::vector<uint8_t>> ReadAtMost(Reader& r, size_t limit);
// Reads and drops exactly `n` bytes; ErrEOF when the stream is shorter.
base::Status Skip(Reader& r, uint64_t n);
// Reads and drops everything up to the end of the stream.
base::Status SkipAll(Reader& r);
// Writes all of `data`; a writer that takes fewer bytes without an error gives ErrShortWrite.
base::Status WriteAll(Writer& w, std::span<const uint8_t> data);

}  // namespace vexkit::state
