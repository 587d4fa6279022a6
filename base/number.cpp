#include "base/number.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace base {

std::optional<double> ParseNumber(std::string_view text) {
  const std::string s(text);  // strtod wants a terminated text
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace base
