// The framework's coded errors (-1 to -7) and the typed error of a failed stream call.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace vexkit::vst3 {

// The code carried by a framework error, found with err.As<CodeDetail>().
struct CodeDetail : base::ErrorDetail {
  explicit CodeDetail(int32_t c) : code(c) {}
  int32_t code;
};

// One named value per code; each keeps its identity when wrapped.
extern const base::Error ErrNotImplemented;   // -1 "not implemented"
extern const base::Error ErrInvalidArgument;  // -2 "invalid argument"
extern const base::Error ErrNilStream;        // -3 "nil stream"
extern const base::Error ErrShortRead;        // -4 "short read"
extern const base::Error ErrInvalidLength;    // -5 "invalid length"
extern const base::Error ErrStreamFailure;    // -6 "stream failure"
extern const base::Error ErrShortWrite;       // -7 "short write"

// The framework error with `code`: the named value for -1 to -7, otherwise a new
// error "unknown error" carrying the code.
base::Error CodeError(int32_t code);

// The code of the first framework error in err's chain; 0 when there is none.
int32_t ErrorCode(const base::Error& err) noexcept;

// A stream call the host answered with a result other than kResultOk.
struct StreamErrorDetail : base::ErrorDetail {
  StreamErrorDetail(std::string o, int32_t c) : op(std::move(o)), code(c) {}
  std::string op;  // "read", "write", "seek" or "tell"
  int32_t code;    // the host's result
};

// "vst3: stream <op> failed with tresult 0x%08X"; wraps ErrStreamFailure.
base::Error StreamError(std::string op, int32_t code);

}  // namespace vexkit::vst3
