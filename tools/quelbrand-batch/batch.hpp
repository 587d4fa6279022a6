// One run of the tool over its input files: configure the plug-in as the options say,
// stream every file through it, measure before and after, write the results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "tools/quelbrand-batch/audio_file.hpp"
#include "tools/quelbrand-batch/options.hpp"

namespace batch {

inline const base::Error ErrOutputExists = base::Error::New("output exists");
inline const base::Error ErrWouldOverwriteInput = base::Error::New("output is the input");

struct HarmonicLevel {
  int number = 0;
  double frequency = 0;
  double before = 0;  // dBFS
  double after = 0;
};

struct FileReport {
  std::string input, output, removed, plot;
  AudioInfo info;
  int outputFormat = 0;
  std::string pluginPath, className;
  std::string fundamentalText;    // as the plug-in displays it, in Hz
  std::string fundamentalSource;  // how it was chosen
  double humHz = 0;               // where the levels were measured
  std::string humSource;
  std::vector<HarmonicLevel> levels;
  int64_t segments = 0;      // measured windows
  double segmentSeconds = 0;
  double seconds = 0;     // audio length
  double cpuSeconds = 0;  // processing time of the run
};

// The output path for `input` under the options (-o, -d, or NAME-dehum.EXT beside it).
std::string OutputPathFor(const Options& o, const std::string& input);

// Runs everything; reports go to stdout (unless quiet), progress and notes to stderr.
base::Result<std::vector<FileReport>> Run(const Options& o);

std::string FormatReport(const FileReport& r);

// Writes the demonstration recording (8 s, stereo, 44100 Hz, 24-bit WAV) to `path`.
base::Status WriteDemoRecording(const std::string& path);

}  // namespace batch
