#include "tools/quelbrand-batch/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/format.hpp"

namespace quelbrand_batch {

Progress::Progress(bool enabled, std::string label, int64_t total, std::FILE* out)
    : enabled_(enabled), label_(std::move(label)), total_(total), out_(out) {}

Progress::~Progress() {
  // Left early (an error): end the line where the bar stopped.
  if (drawn_) std::fputc('\n', out_);
}

bool Progress::StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string Progress::Line(const std::string& label, int64_t done, int64_t total, int width) {
  if (total <= 0) return base::Sprintf("%s %d frames", label, done);
  const double f = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  const int full = static_cast<int>(f * width);
  std::string bar(static_cast<size_t>(full), '#');
  bar.append(static_cast<size_t>(width - full), '.');
  return base::Sprintf("%s [%s] %3d%%", label, bar, static_cast<int>(f * 100));
}

std::string Progress::Clock(double seconds) {
  const auto t = static_cast<int64_t>(std::llround(std::max(0.0, seconds)));
  if (t >= 3600) return base::Sprintf("%d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
  return base::Sprintf("%d:%02d", t / 60, t % 60);
}

void Progress::Update(int64_t done) {
  done_ = done;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  Draw();
}

void Progress::Draw() {
  std::fprintf(out_, "\r%s\x1b[K", Line(label_, done_, total_, 40).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void Progress::Finish() {
  if (!enabled_) return;
  if (total_ > 0) done_ = std::max(done_, total_);
  Draw();
  std::fputc('\n', out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace quelbrand_batch
