#include "vexkit/vst3/error.hpp"

#include <memory>

#include "base/format.hpp"

namespace vexkit::vst3 {
namespace {

base::Error coded(const char* text, int32_t code) {
  return base::Error::WithDetail(text, std::make_shared<CodeDetail>(code));
}

}  // namespace

const base::Error ErrNotImplemented = coded("not implemented", -1);
const base::Error ErrInvalidArgument = coded("invalid argument", -2);
const base::Error ErrNilStream = coded("nil stream", -3);
const base::Error ErrShortRead = coded("short read", -4);
const base::Error ErrInvalidLength = coded("invalid length", -5);
const base::Error ErrStreamFailure = coded("stream failure", -6);
const base::Error ErrShortWrite = coded("short write", -7);

base::Error CodeError(int32_t code) {
  switch (code) {
    case -1:
      return ErrNotImplemented;
    case -2:
      return ErrInvalidArgument;
    case -3:
      return ErrNilStream;
    case -4:
      return ErrShortRead;
    case -5:
      return ErrInvalidLength;
    case -6:
      return ErrStreamFailure;
    case -7:
      return ErrShortWrite;
    default:
      return coded("unknown error", code);
  }
}

int32_t ErrorCode(const base::Error& err) noexcept {
  const CodeDetail* d = err.As<CodeDetail>();
  return d != nullptr ? d->code : 0;
}

base::Error StreamError(std::string op, int32_t code) {
  std::string text = base::Sprintf("vst3: stream %s failed with tresult 0x%08X", op, static_cast<uint32_t>(code));
  return base::Error::WithDetail(std::move(text), std::make_shared<StreamErrorDetail>(std::move(op), code),
                                 ErrStreamFailure);
}

}  // namespace vexkit::vst3
