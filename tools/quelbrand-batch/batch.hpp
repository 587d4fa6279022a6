// One run of the tool over its input files: configure the plug-in as the options say,
// stream every file through it (several files at once with -j), measure before and after,
// write the results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "tools/quelbrand-batch/audio_file.hpp"
#include "tools/quelbrand-batch/options.hpp"

namespace quelbrand_batch {

inline const base::Error ErrOutputExists = base::Error::New("output exists");
inline const base::Error ErrWouldOverwriteInput = base::Error::New("output is the input");
inline const base::Error ErrStopped = base::Error::New("not processed: the run stopped");

inline constexpr const char* kStudioClass = "Quelbrand Studio";

struct HarmonicLevel {
  int number = 0;
  double frequency = 0;
  double before = 0;  // dBFS
  double after = 0;
  std::optional<double> response;  // dB, the plug-in's response at the line (with --plot)
};

enum class FileStatus { kDone, kFailed, kSkipped };

struct FileReport {
  std::string input, output, removed, plot;
  FileStatus status = FileStatus::kDone;
  std::string error;                  // why it failed or was skipped
  std::vector<std::string> warnings;  // what the user should know about the result
  std::vector<std::string> notes;     // how the tool chose what it did
  AudioInfo info;
  int outputFormat = 0;
  std::string pluginPath, className;
  std::string fundamentalText;    // as the plug-in displays it, in Hz
  std::string fundamentalSource;  // how it was chosen
  double humHz = 0;               // where the levels were measured
  std::string humSource;
  std::vector<HarmonicLevel> levels;
  int64_t segments = 0;  // measured windows
  double segmentSeconds = 0;
  int64_t nonFiniteInput = 0;   // NaN/Inf input samples, left out of the levels
  int instances = 0;            // plug-in instances the channels were spread over
  double seconds = 0;           // audio length
  double cpuSeconds = 0;        // CPU time of the whole run of this file
  double pluginCpuSeconds = 0;  // of that, the plug-in's processing of the file (not the pre-roll)
};

struct RunResult {
  std::vector<FileReport> reports;  // in input order
  int failed = 0;
  int interruptSignal = 0;  // SIGINT or SIGTERM when the run was interrupted
};

// The output path for `input` under the options (-o, -d, or NAME-dehum.EXT beside it).
std::string OutputPathFor(const Options& o, const std::string& input);

// Runs everything (main thread; the files on -j worker threads); reports go to stdout
// (unless quiet), progress, notes and warnings to stderr. An error means nothing was processed (wrapping ErrUsage for
// command-line mistakes); files that fail are counted in the result.
base::Result<RunResult> Run(const Options& o);

std::string FormatReport(const FileReport& r);
// The run's reports as JSON (--report-json): one object per file, in input order.
std::string FormatJson(const std::vector<FileReport>& reports);
// The table closing a run over several files: file, fundamental, change at h1, status.
std::string FormatSummary(const std::vector<FileReport>& reports);

// Writes the demonstration recording (8 s, stereo, 44100 Hz, 24-bit WAV) to `path`.
base::Status WriteDemoRecording(const std::string& path);

// The plug-in bundle and class the options choose; `note` says what was chosen when the
// user did not say. Main thread.
struct PluginChoice {
  std::string path;
  std::string className;  // empty: decided once the module is loaded
  std::string note;
};
PluginChoice ChoosePlugin(const Options& o);

// The class the --edition name stands for ("studio", "current", "archive", or a class name).
std::string ClassForEdition(const std::string& edition);

}  // namespace quelbrand_batch
