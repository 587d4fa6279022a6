// IBStream over memory, with the faults a host's stream can have: failing calls, short reads
// and writes, a wrong length and bogus counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "vexkit/host/face.hpp"

namespace vexkit::host {

// The object lives where its owner puts it; its reference count is tracked (so a test can
// check that the module balances addRef and release) but never frees it. One thread at a time.
class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  abi::IBStream* Interface() { return reinterpret_cast<abi::IBStream*>(&face_); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int64_t Position() const { return pos_; }
  void SetPosition(int64_t p) { pos_ = p; }
  int32_t References() const { return refs_.load(); }

  // The named call answers this code instead of working (0 = works).
  abi::tresult failRead = 0;
  abi::tresult failWrite = 0;
  abi::tresult failSeek = 0;
  abi::tresult failTell = 0;
  // write reports at most this many bytes written per call (-1 = all), after storing them.
  int32_t writeLimit = -1;
  // read hands out at most this many bytes per call (-1 = as asked).
  int32_t readLimit = -1;
  // Added to the end position a seek from the end reports (a stream lying about its length).
  int64_t lieAboutEnd = 0;
  // read reports this count instead of the real one (for counts the module must reject).
  bool reportBogusRead = false;
  int32_t bogusReadCount = 0;

  // Calls seen, for checks of the module's access pattern.
  int reads = 0;
  int writes = 0;

 private:
  static abi::tresult queryInterface(void* self, const char* iid, void** obj);
  static uint32_t addRef(void* self);
  static uint32_t release(void* self);
  static abi::tresult read(void* self, void* buffer, int32_t n, int32_t* got);
  static abi::tresult write(void* self, void* buffer, int32_t n, int32_t* written);
  static abi::tresult seek(void* self, int64_t pos, int32_t mode, int64_t* result);
  static abi::tresult tell(void* self, int64_t* pos);
  static const abi::IBStreamVtbl kTable;

  Face<abi::IBStreamVtbl, MemoryStream> face_{&kTable, this};
  std::atomic<int32_t> refs_{1};
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
};

}  // namespace vexkit::host
