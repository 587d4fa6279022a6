// printf-style formatting with the verbs our messages are written in:
//   %v  default form: integers in decimal, floats in shortest round-trip form (exponent form
//       below 1e-4 and from 1e6 up, as Go prints them), bools as true/false, errors as text
//   %s  text (or an error's message)     %q  text in double quotes with escapes
//   %d  decimal integer                  %x %X  hexadecimal (integers or the bytes of a text)
//   %g  float, shortest form as %v (with a precision: that many significant digits)
//   %f %e  float with a precision (default 6)
//   %c  a code point as UTF-8            %t  bool       %p  pointer
//   %w  an error's message; in Errorf the error also becomes the cause of the result
// Flags '-', '+', ' ', '0', '#', a width and a precision work as in printf.
// Non-finite floats print as NaN, +Inf and -Inf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"

namespace base {

struct FormatArg {
  enum class Kind { Int, Uint, Float64, Float32, Text, Err, Bool, Pointer };
  Kind kind;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view text;
  const Error* err = nullptr;
  const void* ptr = nullptr;
};

namespace detail {

template <class T>
FormatArg MakeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  FormatArg a{};
  if constexpr (std::is_same_v<U, bool>) {
    a.kind = FormatArg::Kind::Bool;
    a.u = v ? 1 : 0;
  } else if constexpr (std::is_same_v<U, Error>) {
    a.kind = FormatArg::Kind::Err;
    a.err = &v;
  } else if constexpr (std::is_enum_v<U>) {
    return MakeArg(static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    a.kind = FormatArg::Kind::Int;
    a.i = v;
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = FormatArg::Kind::Uint;
    a.u = v;
  } else if constexpr (std::is_same_v<U, float>) {
    a.kind = FormatArg::Kind::Float32;
    a.f = v;
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = FormatArg::Kind::Float64;
    a.f = static_cast<double>(v);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    a.kind = FormatArg::Kind::Text;
    a.text = std::string_view(v);
  } else if constexpr (std::is_pointer_v<U>) {
    a.kind = FormatArg::Kind::Pointer;
    a.ptr = static_cast<const void*>(v);
  } else {
    static_assert(sizeof(U) == 0, "type cannot be formatted");
  }
  return a;
}

std::string FormatArgs(std::string_view format, const FormatArg* args, size_t count, std::vector<Error>* wrapped);

}  // namespace detail

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {detail::MakeArg(args)..., FormatArg{}};
  return detail::FormatArgs(format, list, sizeof...(Args), nullptr);
}

// A new error with the formatted text; every %w argument becomes a wrapped cause.
template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  const FormatArg list[sizeof...(Args) + 1] = {detail::MakeArg(args)..., FormatArg{}};
  std::vector<Error> wrapped;
  std::string text = detail::FormatArgs(format, list, sizeof...(Args), &wrapped);
  if (wrapped.empty()) return Error::New(std::move(text));
  if (wrapped.size() == 1) return Error::Wrap(std::move(text), wrapped.front());
  return Error::WrapAll(std::move(text), wrapped);
}

// Shortest round-trip text of a float, as %v prints it.
std::string FormatFloat(double v);
std::string FormatFloat32(float v);
// `text` in double quotes, with Go-style escapes, as %q prints it.
std::string Quote(std::string_view text);

}  // namespace base
