#include "base/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/utf8.hpp"

namespace base {
namespace {

// One conversion directive: its flags, width and precision.
struct Directive {
  bool minus = false, plus = false, space = false, zero = false, sharp = false;
  int width = -1;
  int precision = -1;
};

void Pad(std::string& out, std::string_view body, const Directive& s, bool numeric) {
  const int len = static_cast<int>(body.size());
  if (s.width <= len) {
    out += body;
    return;
  }
  const size_t fill = static_cast<size_t>(s.width - len);
  if (s.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (s.zero && numeric) {
    // Zeros go after the sign.
    size_t signLen = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out += body.substr(0, signLen);
    out.append(fill, '0');
    out += body.substr(signLen);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

// Decimal digits and exponent of the shortest round-trip form.
struct Digits {
  std::string digits;  // no leading zeros, at least one digit
  int exp10 = 0;       // value = 0.d1d2d3... * 10^(exp10+1)  i.e. first digit's power
};

template <class T>
Digits ShortestDigits(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  Digits d;
  size_t e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') d.digits += s[i];
  int exp = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  d.exp10 = exp;
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string ExpForm(const Digits& d, bool upper) {
  std::string out;
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += upper ? 'E' : 'e';
  int e = d.exp10;
  out += e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  if (e < 10) out += '0';
  out += std::to_string(e);
  return out;
}

std::string PlainForm(const Digits& d) {
  std::string out;
  const int nd = static_cast<int>(d.digits.size());
  const int dp = d.exp10 + 1;  // digits before the point
  if (dp <= 0) {
    out = "0.";
    out.append(static_cast<size_t>(-dp), '0');
    out += d.digits;
  } else if (dp >= nd) {
    out = d.digits;
    out.append(static_cast<size_t>(dp - nd), '0');
  } else {
    out = d.digits.substr(0, static_cast<size_t>(dp));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(dp));
  }
  return out;
}

std::string NonFinite(double v, const Directive& s) {
  if (std::isnan(v)) return s.plus ? "+NaN" : (s.space ? " NaN" : "NaN");
  return v < 0 ? "-Inf" : ((s.plus || !s.space) ? "+Inf" : " Inf");
}

template <class T>
std::string Shortest(T v, bool upper) {
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  const bool neg = v < 0;
  Digits d = ShortestDigits(neg ? -v : v);
  std::string body = (d.exp10 < -4 || d.exp10 >= 6) ? ExpForm(d, upper) : PlainForm(d);
  return neg ? "-" + body : body;
}

std::string FloatText(double v, bool is32, char verb, const Directive& s) {
  if (!std::isfinite(v)) return NonFinite(v, s);
  std::string body;
  if ((verb == 'v' || verb == 'g' || verb == 'G') && s.precision < 0) {
    body = is32 ? Shortest(static_cast<float>(v), verb == 'G') : Shortest(v, verb == 'G');
  } else {
    // to_chars, not printf: the host process may run under a locale with a decimal comma.
    const int prec = s.precision < 0 ? 6 : s.precision;
    const char lower = static_cast<char>(verb | 0x20);
    const std::chars_format format = lower == 'f'   ? std::chars_format::fixed
                                     : lower == 'e' ? std::chars_format::scientific
                                                    : std::chars_format::general;
    // Widest case: every digit of DBL_MAX in fixed form, then the requested decimals.
    body.resize(static_cast<size_t>(prec) + 330);
    const auto r = std::to_chars(body.data(), body.data() + body.size(), v, format, prec);
    body.resize(static_cast<size_t>(r.ptr - body.data()));
    if (verb == 'E' || verb == 'G')
      for (char& c : body) c = static_cast<char>(c == 'e' ? 'E' : c);
  }
  if (body[0] != '-') {
    if (s.plus)
      body.insert(body.begin(), '+');
    else if (s.space)
      body.insert(body.begin(), ' ');
  }
  return body;
}

std::string IntText(bool negative, uint64_t magnitude, char verb, const Directive& s) {
  std::string digits;
  int base = 10;
  if (verb == 'x' || verb == 'X')
    base = 16;
  else if (verb == 'o')
    base = 8;
  else if (verb == 'b')
    base = 2;
  const char* alphabet = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits.insert(digits.begin(), alphabet[magnitude % static_cast<uint64_t>(base)]);
    magnitude /= static_cast<uint64_t>(base);
  } while (magnitude != 0);
  if (s.precision >= 0 && static_cast<int>(digits.size()) < s.precision)
    digits.insert(0, static_cast<size_t>(s.precision) - digits.size(), '0');
  if (s.sharp && base == 16) digits.insert(0, verb == 'X' ? "0X" : "0x");
  if (negative)
    digits.insert(digits.begin(), '-');
  else if (s.plus)
    digits.insert(digits.begin(), '+');
  else if (s.space)
    digits.insert(digits.begin(), ' ');
  return digits;
}

bool Printable(uint32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp < 0xA0) return false;
  if (cp == 0xAD || (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0xFEFF) return false;
  if (cp >= 0x2028 && cp <= 0x202E) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  return true;
}

const char kHex[] = "0123456789abcdef";

}  // namespace

std::string FormatFloat(double v) { return FloatText(v, false, 'v', Directive{}); }
std::string FormatFloat32(float v) { return FloatText(v, true, 'v', Directive{}); }

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const DecodedRune r = DecodeRune(text.substr(i));
    if (!r.valid) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
      continue;
    }
    i += r.width;
    const uint32_t cp = r.rune;
    switch (cp) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (Printable(cp)) {
      AppendRune(out, cp);
    } else if (cp < 0x80) {
      out += "\\x";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
    } else {
      const int digits = cp < 0x10000 ? 4 : 8;
      out += digits == 4 ? "\\u" : "\\U";
      for (int k = digits - 1; k >= 0; --k) out += kHex[(cp >> (4 * k)) & 15];
    }
  }
  out += '"';
  return out;
}

namespace detail {

std::string FormatArgs(std::string_view format, const FormatArg* args, size_t count, std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(format.size() + 16 * count);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    Directive s;
    ++i;
    for (; i < format.size(); ++i) {
      const char f = format[i];
      if (f == '-')
        s.minus = true;
      else if (f == '+')
        s.plus = true;
      else if (f == ' ')
        s.space = true;
      else if (f == '0')
        s.zero = true;
      else if (f == '#')
        s.sharp = true;
      else
        break;
    }
    auto number = [&](int& into) {
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (next < count && args[next].kind == FormatArg::Kind::Int)
          into = static_cast<int>(args[next++].i);
        else if (next < count && args[next].kind == FormatArg::Kind::Uint)
          into = static_cast<int>(args[next++].u);
        return;
      }
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        into = (into < 0 ? 0 : into) * 10 + (format[i] - '0');
        ++i;
      }
    };
    number(s.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      s.precision = 0;
      number(s.precision);
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next >= count) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& a = args[next++];
    using K = FormatArg::Kind;
    std::string body;
    bool numeric = false;
    switch (a.kind) {
      case K::Err:
        if (verb == 'w' && wrapped != nullptr && *a.err) wrapped->push_back(*a.err);
        body = *a.err ? a.err->Message() : "<nil>";
        if (verb == 'q') body = Quote(body);
        break;
      case K::Text:
        if (verb == 'q') {
          body = Quote(a.text);
        } else if (verb == 'x' || verb == 'X') {
          const char* alphabet = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
          for (unsigned char b : a.text) {
            body += alphabet[b >> 4];
            body += alphabet[b & 15];
          }
        } else {
          body = a.text;
          if (s.precision >= 0 && static_cast<size_t>(s.precision) < body.size())
            body.resize(static_cast<size_t>(s.precision));
        }
        break;
      case K::Bool:
        body = a.u ? "true" : "false";
        break;
      case K::Int:
      case K::Uint: {
        const bool neg = a.kind == K::Int && a.i < 0;
        const uint64_t mag = a.kind == K::Uint ? a.u
                             : neg             ? 0 - static_cast<uint64_t>(a.i)
                                               : static_cast<uint64_t>(a.i);
        if (verb == 'c') {
          AppendRune(body, static_cast<char32_t>(mag));
        } else if (verb == 'q') {
          body = "'";
          AppendRune(body, static_cast<char32_t>(mag));
          body += "'";
        } else if (verb == 'f' || verb == 'e' || verb == 'g') {
          body = FloatText(neg ? -static_cast<double>(mag) : static_cast<double>(mag), false, verb, s);
          numeric = true;
        } else {
          body = IntText(neg, mag, verb, s);
          numeric = true;
        }
        break;
      }
      case K::Float64:
      case K::Float32: {
        char fverb = verb;
        if (verb == 'd' || verb == 's') fverb = 'v';
        body = FloatText(a.f, a.kind == K::Float32, fverb, s);
        numeric = true;
        break;
      }
      case K::Pointer: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.ptr)));
        body = a.ptr ? buf : "0x0";
        break;
      }
    }
    Pad(out, body, s, numeric);
  }
  if (next < count) {
    out += "%!(EXTRA";
    for (; next < count; ++next) {
      out += ' ';
      std::string one = FormatArgs("%v", &args[next], 1, nullptr);
      out += one;
    }
    out += ')';
  }
  return out;
}

}  // namespace detail
}  // namespace base
