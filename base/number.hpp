// Numbers typed by a person (command-line options): the whole text, in strtod's syntax.
#pragma once

#include <optional>
#include <string_view>

namespace base {

// `text` as a finite number; nullopt when it is empty, has anything after the number, does not
// fit a double (overflow or underflow) or is an infinity or a NaN.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace base
