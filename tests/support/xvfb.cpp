#include "tests/support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "common/gofmt.hpp"

extern char** environ;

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
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keep the server's chatter out of the test output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return base::Fail(base::Errorf("xvfb: cannot start Xvfb: %s", std::strerror(rc)));
  }

  std::unique_ptr<XvfbServer> server(new XvfbServer());
  server->pid_ = pid;
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
  server->display_ = ":" + number.substr(0, nl);
  return server;
}

XvfbServer::~XvfbServer() { Kill(); }

void XvfbServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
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
    sharedEnvironment = new XvfbEnvironment();
    ::testing::AddGlobalTestEnvironment(sharedEnvironment);
  }
  return sharedEnvironment;
}
}  // namespace detail

}  // namespace testsupport
