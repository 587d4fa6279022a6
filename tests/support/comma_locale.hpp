// Switches LC_NUMERIC to an installed locale whose decimal point is a comma, as hosts built on
// desktop toolkits do for the user's language, and restores the previous one on destruction.
#pragma once

#include <clocale>
#include <string>

namespace testsupport {

class commaLocale {
 public:
  commaLocale() : before_(std::setlocale(LC_NUMERIC, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
        name_ = name;
        return;
      }
    }
    std::setlocale(LC_NUMERIC, before_.c_str());
  }
  ~commaLocale() { std::setlocale(LC_NUMERIC, before_.c_str()); }
  commaLocale(const commaLocale&) = delete;
  commaLocale& operator=(const commaLocale&) = delete;

  // The locale in force, or null when none with a decimal comma is installed.
  const char* name() const { return name_; }

 private:
  std::string before_;
  const char* name_ = nullptr;
};

}  // namespace testsupport
