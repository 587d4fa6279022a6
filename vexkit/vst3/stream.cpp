#include "vexkit/vst3/stream.hpp"

#include <algorithm>

#include "vexkit/vst3/error.hpp"

namespace vexkit::vst3 {

base::Error StreamWrapper::unusable() const {
  // A stream without its table is as good as no stream; a table with a hole cannot
  // do what was asked of it.
  if (stream_ == nullptr || stream_->vtbl == nullptr) return ErrNilStream;
  return {};
}

Transfer StreamWrapper::Read(std::span<uint8_t> buffer) const {
  if (base::Error e = unusable()) return {0, e};
  if (buffer.empty()) return {};
  if (stream_->vtbl->read == nullptr) return {0, ErrNotImplemented};
  const auto n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), kMaxTransfer));
  int32_t got = 0;
  const abi::tresult r = stream_->vtbl->read(stream_, buffer.data(), n, &got);
  if (r != abi::kResultOk) return {0, StreamError("read", r)};
  // A count beyond the request would make callers index past their buffer.
  if (got < 0 || got > n) return {0, ErrInvalidLength};
  return {got, {}};
}

Transfer StreamWrapper::Write(std::span<const uint8_t> buffer) const {
  if (base::Error e = unusable()) return {0, e};
  if (buffer.empty()) return {};
  if (stream_->vtbl->write == nullptr) return {0, ErrNotImplemented};
  const auto n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), kMaxTransfer));
  int32_t written = 0;
  // The interface takes a non-const buffer; streams only read from it.
  const abi::tresult r = stream_->vtbl->write(stream_, const_cast<uint8_t*>(buffer.data()), n, &written);
  if (r != abi::kResultOk) return {0, StreamError("write", r)};
  if (written != n) return {written, ErrShortWrite};
  return {written, {}};
}

base::Result<int64_t> StreamWrapper::Seek(int64_t pos, int32_t mode) const {
  if (base::Error e = unusable()) return base::Fail(e);
  if (stream_->vtbl->seek == nullptr) return base::Fail(ErrNotImplemented);
  int64_t result = 0;
  const abi::tresult r = stream_->vtbl->seek(stream_, pos, mode, &result);
  if (r != abi::kResultOk) return base::Fail(StreamError("seek", r));
  return result;
}

base::Result<int64_t> StreamWrapper::Tell() const {
  if (base::Error e = unusable()) return base::Fail(e);
  if (stream_->vtbl->tell == nullptr) return base::Fail(ErrNotImplemented);
  int64_t pos = 0;
  const abi::tresult r = stream_->vtbl->tell(stream_, &pos);
  if (r != abi::kResultOk) return base::Fail(StreamError("tell", r));
  return pos;
}

base::Result<std::vector<uint8_t>> StreamWrapper::ReadAll() const {
  if (base::Error e = unusable()) return base::Fail(e);
  const base::Result<int64_t> start = Tell();
  if (!start) return readChunked();
  const base::Result<int64_t> end = Seek(0, abi::kIBSeekEnd);
  if (!end) return readChunked();
  if (*end <= *start) {
    if (auto back = Seek(*start, abi::kIBSeekSet); !back) return base::Fail(back.error());
    return std::vector<uint8_t>{};
  }
  // Both positions come from the host and may be anything: the distance between them, taken
  // unsigned once the order is known, is exact where a signed difference could overflow.
  const uint64_t length = static_cast<uint64_t>(*end) - static_cast<uint64_t>(*start);
  if (length > static_cast<uint64_t>(kMaxReadAll)) return base::Fail(ErrInvalidLength);
  if (!Seek(*start, abi::kIBSeekSet)) return readChunked();

  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const Transfer t = Read(std::span<uint8_t>(bytes).subspan(filled));
    if (t.err) return base::Fail(t.err);
    if (t.count == 0) break;
    filled += static_cast<size_t>(t.count);
  }
  bytes.resize(filled);
  return bytes;
}

base::Result<std::vector<uint8_t>> StreamWrapper::readChunked() const {
  std::vector<uint8_t> bytes;
  uint8_t chunk[kReadAllChunk];
  for (;;) {
    const Transfer t = Read(chunk);
    if (t.err) return base::Fail(t.err);
    if (static_cast<int64_t>(bytes.size()) + t.count > kMaxReadAll) return base::Fail(ErrInvalidLength);
    bytes.insert(bytes.end(), chunk, chunk + t.count);
    if (t.count < static_cast<int32_t>(kReadAllChunk)) break;
  }
  return bytes;
}

}  // namespace vexkit::vst3
