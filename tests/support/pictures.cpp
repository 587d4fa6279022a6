#include "tests/support/pictures.hpp"

#include <cstddef>

namespace testsupport {

::testing::AssertionResult SamePicture(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& want, int width) {
  if (shown.size() != want.size())
    return ::testing::AssertionFailure() << "sizes " << shown.size() << " and " << want.size();
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < shown.size(); i += 4) {
    if (shown[i] != want[i] || shown[i + 1] != want[i + 1] || shown[i + 2] != want[i + 2]) {
      if (differ++ == 0) first = i / 4;
    }
  }
  if (differ == 0) return ::testing::AssertionSuccess();
  const size_t f = first * 4;
  return ::testing::AssertionFailure() << differ << " pixels differ, first at (" << first % width << ", "
                                       << first / width << "): shown " << int(shown[f]) << "," << int(shown[f + 1])
                                       << "," << int(shown[f + 2]) << " want " << int(want[f]) << ","
                                       << int(want[f + 1]) << "," << int(want[f + 2]) << " alpha " << int(want[f + 3]);
}

}  // namespace testsupport
