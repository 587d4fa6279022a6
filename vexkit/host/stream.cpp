/*
 * Implements a byte stream over a vector with one position shared by read, write, seek and tell.
 * Each of these four first checks its configured failure code and returns it without touching the
 * data or the position. Limits and false counts are applied after that, so a test can combine them
 * with otherwise working calls.
 */
#include "vexkit/host/stream.hpp"

#include <algorithm>
#include <cstring>

namespace vexkit::host {

namespace {
MemoryStream* streamOf(void* self) { return OwnerOf<MemoryStream, abi::IBStreamVtbl>(self); }
}  // namespace

const abi::IBStreamVtbl MemoryStream::kTable = {queryInterface, addRef, release, read, write, seek, tell};

abi::tresult MemoryStream::queryInterface(void* self, const char* iid, void** obj) {
  return QuerySingle(self, iid, obj, abi::IBStream_iid, &streamOf(self)->refs_);
}

uint32_t MemoryStream::addRef(void* self) { return static_cast<uint32_t>(streamOf(self)->refs_.fetch_add(1) + 1); }
uint32_t MemoryStream::release(void* self) { return static_cast<uint32_t>(streamOf(self)->refs_.fetch_sub(1) - 1); }

abi::tresult MemoryStream::read(void* self, void* buffer, int32_t n, int32_t* got) {
  MemoryStream* s = streamOf(self);
  // Counted before any check, so failed calls show in the tally as well.
  s->reads++;
  if (s->failRead != 0) return s->failRead;
  if (n < 0 || buffer == nullptr) return abi::kInvalidArgument;
  int64_t avail = static_cast<int64_t>(s->bytes_.size()) - s->pos_;
  // A seek may leave the position past the end; such a read takes 0 bytes and still succeeds.
  if (avail < 0) avail = 0;
  int64_t take = std::min<int64_t>(n, avail);
  // With 10 bytes, position 7 and a request for 8, 3 are available; a readLimit of 2 cuts that to
  // 2 and the position becomes 9.
  if (s->readLimit >= 0) take = std::min<int64_t>(take, s->readLimit);
  if (take > 0) std::memcpy(buffer, s->bytes_.data() + s->pos_, static_cast<size_t>(take));
  s->pos_ += take;
  // Only the reported count is false; the buffer and the position follow the real one.
  if (got != nullptr) *got = s->reportBogusRead ? s->bogusReadCount : static_cast<int32_t>(take);
  return abi::kResultOk;
}

abi::tresult MemoryStream::write(void* self, void* buffer, int32_t n, int32_t* written) {
  MemoryStream* s = streamOf(self);
  s->writes++;
  if (s->failWrite != 0) return s->failWrite;
  if (n < 0 || buffer == nullptr) return abi::kInvalidArgument;
  int32_t take = n;
  if (s->writeLimit >= 0) take = std::min(take, s->writeLimit);
  const auto end = static_cast<size_t>(s->pos_) + static_cast<size_t>(take);
  // Writing past the end fills the gap with zeros: 4 bytes, position 6 and a write of 3 give 9
  // bytes, with bytes 4 and 5 zero. Writing inside the content overwrites it and never shortens
  // it.
  if (s->bytes_.size() < end) s->bytes_.resize(end);
  if (take > 0) std::memcpy(s->bytes_.data() + s->pos_, buffer, static_cast<size_t>(take));
  s->pos_ += take;
  if (written != nullptr) *written = take;
  return abi::kResultOk;
}

abi::tresult MemoryStream::seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
  MemoryStream* s = streamOf(self);
  if (s->failSeek != 0) return s->failSeek;
  int64_t base = 0;
  switch (mode) {
    case abi::kIBSeekSet:
      base = 0;
      break;
    case abi::kIBSeekCur:
      base = s->pos_;
      break;
    case abi::kIBSeekEnd:
      // The offset moves the real position, not just the answer: with 100 bytes and lieAboutEnd
      // 20, a seek to the end lands on 120.
      base = static_cast<int64_t>(s->bytes_.size()) + s->lieAboutEnd;
      break;
    default:
      return abi::kInvalidArgument;
  }
  const int64_t next = base + pos;
  // Refused before pos_ is assigned, so a bad seek leaves the position where it was.
  if (next < 0) return abi::kInvalidArgument;
  s->pos_ = next;
  if (result != nullptr) *result = next;
  return abi::kResultOk;
}

abi::tresult MemoryStream::tell(void* self, int64_t* pos) {
  MemoryStream* s = streamOf(self);
  if (s->failTell != 0) return s->failTell;
  if (pos == nullptr) return abi::kInvalidArgument;
  *pos = s->pos_;
  return abi::kResultOk;
}

}  // namespace vexkit::host
