// A private X server for tests: Xvfb on a display number it picks itself, so test
// processes can run in parallel and need no display of their own.
//
// Test binaries that talk to X include this header; it registers a global environment
// that starts one server for the process, points DISPLAY at it and kills it at the end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace testsupport {

// Screens of the shared server: a 24-bit TrueColor screen (with the 32-bit visual of the
// composite extension) and a 16-bit TrueColor screen. (An 8-bit screen would switch the
// composite extension and its 32-bit visual off; start a server of its own for one.)
inline constexpr int kScreen24 = 0;
inline constexpr int kScreen16 = 1;

class XvfbServer {
 public:
  // Starts Xvfb with the given -screen sizes ("WxHxD") and waits until it
  // accepts connections.
  static base::Result<std::unique_ptr<XvfbServer>> Start(const std::vector<std::string>& screens = {"1280x1024x24",
                                                                                                    "800x600x16"});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N".
  const std::string& Display() const { return display_; }
  // Kills the server at once (SIGKILL) and reaps it.
  void Kill();
  bool Running() const { return pid_ > 0; }

 private:
  XvfbServer() = default;
  pid_t pid_ = -1;
  std::string display_;
};

// Sets DISPLAY for the life of the object, restoring the previous value after.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::string& display);
  ~ScopedDisplay();
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

 private:
  bool had_ = false;
  std::string previous_;
};

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  XvfbServer* Server() const { return server_.get(); }

 private:
  std::unique_ptr<XvfbServer> server_;
};

// The process's shared server (null before the environment is set up).
XvfbServer* SharedXvfb();

namespace detail {
XvfbEnvironment* RegisterXvfbEnvironment();
inline XvfbEnvironment* const kXvfbEnvironment = RegisterXvfbEnvironment();
}  // namespace detail

}  // namespace testsupport
