#include "vexkit/framework/state/stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vexkit::state {

base::Result<size_t> MemoryReader::Read(std::span<uint8_t> buf) {
  const size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n > 0) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

base::Result<size_t> LimitedReader::Read(std::span<uint8_t> buf) {
  if (left_ == 0 || buf.empty()) return size_t{0};
  if (buf.size() > left_) buf = buf.first(static_cast<size_t>(left_));
  base::Result<size_t> n = inner_.Read(buf);
  if (n) left_ -= *n;
  return n;
}

base::Result<size_t> BufferWriter::Write(std::span<const uint8_t> data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return data.size();
}

base::Status ReadFull(Reader& r, std::span<uint8_t> buf) {
  size_t got = 0;
  while (got < buf.size()) {
    base::Result<size_t> n = r.Read(buf.subspan(got));
    if (!n) return base::Fail(n.error());
    if (*n == 0) return base::Fail(got == 0 ? ErrEOF : ErrUnexpectedEOF);
    got += *n;
  }
  return {};
}

base::Result<std::vector<uint8_t>> ReadAtMost(Reader& r, size_t limit) {
  constexpr size_t kChunk = 4096;
  std::vector<uint8_t> out;
  while (out.size() < limit) {
    const size_t have = out.size();
    out.resize(have + std::min(kChunk, limit - have));
    base::Result<size_t> n = r.Read(std::span<uint8_t>(out).subspan(have));
    if (!n) return base::Fail(n.error());
    out.resize(have + *n);
    if (*n == 0) break;
  }
  return out;
}

base::Status Skip(Reader& r, uint64_t n) {
  std::array<uint8_t, 4096> sink;
  while (n > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n, sink.size()));
    base::Result<size_t> got = r.Read(std::span<uint8_t>(sink).first(want));
    if (!got) return base::Fail(got.error());
    if (*got == 0) return base::Fail(ErrEOF);
    n -= *got;
  }
  return {};
}

base::Status SkipAll(Reader& r) {
  std::array<uint8_t, 4096> sink;
  for (;;) {
    base::Result<size_t> got = r.Read(sink);
    if (!got) return base::Fail(got.error());
    if (*got == 0) return {};
  }
}

base::Status WriteAll(Writer& w, std::span<const uint8_t> data) {
  base::Result<size_t> n = w.Write(data);
  if (!n) return base::Fail(n.error());
  if (*n != data.size()) return base::Fail(ErrShortWrite);
  return {};
}

}  // namespace vexkit::state
