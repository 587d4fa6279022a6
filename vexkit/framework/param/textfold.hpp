// Case-insensitive text comparison for parsing option names typed by a user.
#pragma once

#include <string>
#include <string_view>

namespace vexkit::param::textfold {

// Equal under simple case folding (Latin, Greek and Cyrillic letters); invalid UTF-8 bytes
// compare as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);
// The text with letters mapped to lower case.
std::string Lower(std::string_view text);
// The text without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace vexkit::param::textfold
