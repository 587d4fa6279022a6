// A one-line progress bar on standard error, redrawn at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quelbrand_batch {

class Progress {
 public:
  // Draws only when `enabled`; `total` is the amount of work (frames), 0 if unknown.
  Progress(bool enabled, std::string label, int64_t total, std::FILE* out = stderr);
  ~Progress();
  void Update(int64_t done);
  // Draws the final state and ends the line.
  void Finish();

  // True when stderr is a terminal (the bar's default).
  static bool StderrIsTerminal();

  // The line drawn for `done` of `total`, `width` characters of bar.
  static std::string Line(const std::string& label, int64_t done, int64_t total, int width);
  // A duration as m:ss, or h:mm:ss from an hour on.
  static std::string Clock(double seconds);

 private:
  void Draw();

  bool enabled_;
  std::string label_;
  int64_t total_;
  int64_t done_ = 0;
  std::FILE* out_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace quelbrand_batch
