/*
 * Runs Xvfb as a child process, learns the display number it chose through a pipe, and ties the
 * server's life to an XvfbServer object. Start builds the arguments, finds the binary, forks, and
 * then waits up to 20 seconds for the number. One XvfbEnvironment, kept in sharedEnvironment and
 * registered with googletest, holds a server for the process: SetUp starts it and sets DISPLAY,
 * and TearDown destroys it.
 */
#include "tests/support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/format.hpp"

namespace testsupport {

namespace {
XvfbEnvironment* sharedEnvironment = nullptr;
}

base::Result<std::unique_ptr<XvfbServer>> XvfbServer::Start(const std::vector<std::string>& screens) {
  int fds[2];
  if (pipe(fds) != 0) return base::Fail(base::Errorf("xvfb: pipe: %s", std::strerror(errno)));
  // Only the write end goes to the server.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);

  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset"};
  for (size_t i = 0; i < screens.size(); ++i) {
    args.push_back("-screen");
    args.push_back(std::to_string(i));
    args.push_back(screens[i]);
  }
  // These pointers refer to the strings in args, so args must not change from here until the child
  // has called execv.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Found before forking: the child only calls async-signal-safe functions.
  std::string path;
  const char* dirs = std::getenv("PATH");
  // With PATH "/a:/b", the first candidate is /a/Xvfb and rest becomes "/b"; the missing colon
  // then ends the loop after /b/Xvfb.
  for (std::string_view rest = dirs ? dirs : "/usr/bin:/bin"; path.empty();) {
    const size_t colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) path = candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (path.empty()) {
    close(fds[0]);
    close(fds[1]);
    return base::Fail(base::Error::New("xvfb: Xvfb not found in PATH"));
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // A test process that dies (a crash, an abort under a sanitizer) takes its server along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would follow; a changed parent
    // id shows that case.
    if (getppid() != parent) _exit(127);
    // Keep the server's chatter out of the test output.
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // Saved first because close may overwrite the errno that fork left.
  const int spawnErrno = errno;
  // With the parent's write end closed, read sees end of file when the server exits early, instead
  // of waiting for the deadline.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return base::Fail(base::Errorf("xvfb: cannot start Xvfb: %s", std::strerror(spawnErrno)));
  }

  // From here the object owns the child, so the failure return below also kills and reaps it.
  std::unique_ptr<XvfbServer> server(new XvfbServer());
  server->pid_ = pid;
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  const size_t nl = number.find('\n');
  if (nl == std::string::npos || nl == 0) {
    return base::Fail(base::Error::New("xvfb: server did not report its display"));
  }
  // The text "42" and a newline give nl = 2 and the display ":42".
  server->display_ = ":" + number.substr(0, nl);
  return server;
}

XvfbServer::~XvfbServer() { Kill(); }

void XvfbServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Makes a later Kill, such as the destructor's, return at once instead of signalling a pid that
  // may have been reused.
  pid_ = -1;
}

ScopedDisplay::ScopedDisplay(const std::string& display) {
  if (const char* old = std::getenv("DISPLAY"); old != nullptr) {
    had_ = true;
    previous_ = old;
  }
  setenv("DISPLAY", display.c_str(), 1);
}

ScopedDisplay::~ScopedDisplay() {
  if (had_) {
    setenv("DISPLAY", previous_.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

void XvfbEnvironment::SetUp() {
  auto started = XvfbServer::Start();
  ASSERT_TRUE(started.has_value()) << started.error().Message();
  server_ = std::move(*started);
  setenv("DISPLAY", server_->Display().c_str(), 1);
}

void XvfbEnvironment::TearDown() { server_.reset(); }

XvfbServer* SharedXvfb() { return sharedEnvironment ? sharedEnvironment->Server() : nullptr; }

namespace detail {
XvfbEnvironment* RegisterXvfbEnvironment() {
  if (sharedEnvironment == nullptr) {
    // Googletest takes ownership of a registered environment and deletes it, so the pointer here
    // is never freed by hand.
    sharedEnvironment = new XvfbEnvironment();
    ::testing::AddGlobalTestEnvironment(sharedEnvironment);
  }
  return sharedEnvironment;
}
}  // namespace detail

}  // namespace testsupport
