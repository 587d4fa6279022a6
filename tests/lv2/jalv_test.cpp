// The editors as jalv.gtk3 shows them: each class's UI opens inside jalv's window (under a
// private Xvfb, with a JACK server of its own on the dummy backend), and a dial dragged with
// the pointer changes jalv's control value of that port. jalv prints no input control it
// changes, so the value is heard: jalv runs the plug-in with the fundamental at 60 Hz on a
// 120 Hz tone (its second harmonic, notched away); the fundamental dial dragged off 60 Hz lets
// the tone through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <sndfile.h>
#include "plugins/filter/quelbrand/edition.hpp"
#include "plugins/filter/quelbrand/editor.hpp"
#include "plugins/filter/quelbrand/parameters.hpp"

#include "tests/support/x11_client.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;

// A child process with its output in a file; killed (TERM, then KILL) and reaped on destruction.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      setpgid(0, 0);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 50 && Running(); ++i) std::this_thread::sleep_for(20ms);
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class F>
bool waitFor(F ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

// The editor's window: the deepest window named `title` under `window`.
uint32_t findEditor(testsupport::XClient& x, uint32_t window, const std::string& title = "Quelbrand Editor") {
  for (uint32_t child : x.Children(window)) {
    if (uint32_t found = findEditor(x, child, title)) return found;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        x.Conn(), xcb_get_property(x.Conn(), 0, child, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
    std::string name;
    if (r != nullptr) {
      name.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
      std::free(r);
    }
    if (name == title) return child;
  }
  return 0;
}

// Amplitude of `hz` in the first channel of a sound file: the median over windows of 10 cycles
// of each window's single DFT bin, so that the clicks and gaps of a loaded machine's dropped
// cycles count for little; -1 when it cannot be read.
double toneLevel(const std::string& path, double hz) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr || info.frames == 0) return -1;
  std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, data.data(), info.frames);
  sf_close(f);
  const auto window = static_cast<sf_count_t>(std::lround(10 * info.samplerate / hz));
  std::vector<double> levels;
  for (sf_count_t start = 0; start + window <= info.frames; start += window) {
    double re = 0, im = 0;
    for (sf_count_t i = start; i < start + window; ++i) {
      const double x = data[size_t(i * info.channels)];
      const double phase = 2 * std::numbers::pi * hz * double(i) / info.samplerate;
      re += x * std::cos(phase);
      im += x * std::sin(phase);
    }
    levels.push_back(2 * std::hypot(re, im) / double(window));
  }
  if (levels.empty()) return -1;
  std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
  return levels[levels.size() / 2];
}

class JalvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testsupport::SharedXvfb(), nullptr);
    // A JACK server without realtime scheduling can stall while a busy machine starts its
    // clients; a fresh server gets a second and a third chance before the test gives up.
    std::string logs;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (StartJack(attempt, logs)) return;
    }
    FAIL() << "no JACK server with the test tone came up\n" << logs;
  }
  // A JACK server of the test's own with a 120 Hz tone client, 990 ms of every second.
  bool StartJack(int attempt, std::string& logs) {
    TearDown();
    server_ = "qb-lv2-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    dir_ = ::testing::TempDir() + server_;
    std::system(("mkdir -p '" + dir_ + "'").c_str());
    env_ = {"JACK_DEFAULT_SERVER=" + server_, "JACK_NO_START_SERVER=1", "LV2_PATH=" QUELBRAND_LV2_PATH ":/usr/lib/lv2",
            "DISPLAY=" + testsupport::SharedXvfb()->Display(), "HOME=" + dir_};
    jackd_ = std::make_unique<Child>(
        std::vector<std::string>{"jackd", "--no-realtime", "-n", server_, "-d", "dummy", "-r", "44100", "-p", "256"},
        env_, dir_ + "/jackd.log");
    if (waitFor([&] { return jack("jack_lsp") == 0; }, 10s)) {
      metro_ = std::make_unique<Child>(
          std::vector<std::string>{"jack_metro", "-n", "tone", "-b", "60", "-f", "120", "-D", "990", "-A", "0.5"}, env_,
          dir_ + "/metro.log");
      if (waitFor([&] { return jack("jack_lsp tone:60_bpm | grep -q tone") == 0; }, 10s)) return true;
    }
    metro_.reset();
    jackd_.reset();
    logs += "attempt " + std::to_string(attempt) + ", jackd:\n" + slurp(dir_ + "/jackd.log") + "jack_metro:\n" +
            slurp(dir_ + "/metro.log");
    return false;
  }
  void TearDown() override {
    metro_.reset();
    jackd_.reset();
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string server_, dir_;
  std::vector<std::string> env_;
  std::unique_ptr<Child> jackd_;
  std::unique_ptr<Child> metro_;

  // A JACK command line against the test's server; its exit status.
  int jack(const std::string& command) {
    return std::system(
        ("(JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER='" + server_ + "' " + command + ") >/dev/null 2>&1").c_str());
  }
  // The 120 Hz tone's amplitude in one second of a port, recorded with jack_rec.
  double record(const std::string& port, const std::string& name) {
    const std::string file = dir_ + "/" + name + ".wav";
    if (jack("jack_rec -f '" + file + "' -d 1 " + port) != 0) return -1;
    return toneLevel(file, 120);
  }
};

TEST_F(JalvTest, EachEditorOpensAndADialDragChangesTheHostsControl) {
  struct Case {
    std::string uri;
    bool archive;
  };
  const Case cases[] = {{"https://www.kestrun.com/lv2/quelbrand/stereo", false},
                        {"https://www.kestrun.com/lv2/quelbrand/mono", false},
                        {"https://www.kestrun.com/lv2/quelbrand-2009/stereo", true},
                        {"https://www.kestrun.com/lv2/quelbrand-2009/mono", true}};
  testsupport::XClient x;
  ASSERT_TRUE(x.Ok());
  const uint32_t root = x.Screen(testsupport::kScreen24)->root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::string log = dir_ + "/jalv.log";
    const std::string client = "qb" + std::to_string(&c - cases);
    Child jalv({"stdbuf", "-oL", "jalv.gtk3", "--print-controls", "--jack-name", client, "-c",
                "fundamental_frequency=60", "-c", "highpass_active=0", c.uri},
               env_, log);
    uint32_t editor = 0;
    ASSERT_TRUE(waitFor([&] { return (editor = findEditor(x, root)) != 0; }, 20s)) << slurp(log);
    const bool mono = c.uri.ends_with("/mono");
    const std::string in = client + (mono ? ":in" : ":in_l"), out = client + (mono ? ":out" : ":out_l");
    ASSERT_EQ(jack("jack_connect tone:60_bpm " + in), 0);
    std::this_thread::sleep_for(500ms);  // past the notch's answer to the tone switching on
    const double before = record(out, client + "-before");

    // Up from the middle of the fundamental dial, in small steps as a hand moves.
    const quelbrand::editorDial* dial = nullptr;
    for (const auto& d : quelbrand::editionFor(c.archive).layout.dials) {
      if (d.id == quelbrand::kFundamental) dial = &d;
    }
    ASSERT_NE(dial, nullptr);
    // Where the editor is now: jalv lays its window out after the UI opened.
    auto geometry = x.RootGeometry(editor);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, quelbrand::kLogicalWidth);
    EXPECT_EQ(geometry->height, quelbrand::kLogicalHeight);
    const int px = geometry->x + dial->x + quelbrand::kDialSize / 2;
    const int py = geometry->y + dial->y + quelbrand::kDialSize / 2;
    x.MoveTo(testsupport::kScreen24, px, py);
    x.Sync();
    x.Button(1, true);
    x.Sync();
    for (int step = 1; step <= 20; ++step) {
      x.MoveTo(testsupport::kScreen24, px, py - 3 * step);
      x.Sync();
      std::this_thread::sleep_for(20ms);
    }
    x.Button(1, false);
    x.Sync();
    std::this_thread::sleep_for(200ms);
    const double after = record(out, client + "-after");
    EXPECT_GT(before, 0.0);
    EXPECT_GT(after, 0.2);  // the tone is 0.5 at its peak, 990 ms of every second
    EXPECT_GT(after, 10 * before) << "the tone passes once the fundamental left 60 Hz (120 Hz amplitude " << before
                                  << " -> " << after << ")\n"
                                  << slurp(log);
    EXPECT_TRUE(jalv.Running()) << slurp(log);
    jalv.Stop();
    ASSERT_TRUE(waitFor([&] { return findEditor(x, root) == 0; }, 5s));
  }
}

// Studio's editor opens in jalv's window at its own size and closes with jalv.
TEST_F(JalvTest, StudioEditorOpens) {
  testsupport::XClient x;
  ASSERT_TRUE(x.Ok());
  const uint32_t root = x.Screen(testsupport::kScreen24)->root;
  for (const std::string variant : {"mono", "stereo"}) {
    SCOPED_TRACE(variant);
    const std::string log = dir_ + "/jalv-studio.log";
    Child jalv(
        {"jalv.gtk3", "--jack-name", "studio-" + variant, "https://www.kestrun.com/lv2/quelbrand-studio/" + variant},
        env_, log);
    uint32_t editor = 0;
    ASSERT_TRUE(waitFor([&] { return (editor = findEditor(x, root, "Quelbrand Studio Editor")) != 0; }, 20s))
        << slurp(log);
    auto geometry = x.RootGeometry(editor);
    ASSERT_TRUE(geometry);
    EXPECT_GT(geometry->width, 0);
    EXPECT_TRUE(jalv.Running()) << slurp(log);
    jalv.Stop();
    ASSERT_TRUE(waitFor([&] { return findEditor(x, root, "Quelbrand Studio Editor") == 0; }, 5s));
  }
}

}  // namespace
