// Command line of quelbrand-batch.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "tools/quelbrand-batch/audio_file.hpp"

namespace quelbrand_batch {

inline const base::Error ErrUsage = base::Error::New("usage");

// `err`'s text, also matching ErrUsage: a command-line mistake found after parsing (an
// unknown parameter, a value out of range), which exits as every usage error does.
base::Error AsUsage(const base::Error& err);

struct Options {
  std::vector<std::string> inputs;
  std::string output;           // -o: one input only
  std::string outputDir;        // -d
  bool overwrite = false;       // -y: replace existing outputs
  bool overwriteInput = false;  // --overwrite-input
  std::string plugin;           // bundle or .so; empty = the default places
  std::string edition;          // empty: "Quelbrand Studio" where installed, else "current"
  std::string program;
  std::vector<std::pair<std::string, std::string>> sets;  // title, text value, in order given
  bool autoFundamental = false;
  double autoSeconds = 60;  // 0 = the whole file
  std::string removed;
  std::string plot;
  int blockSize = 1024;
  std::string type;
  std::string encoding;
  double measureAt = 0;  // 0 = find the hum in the input
  bool demo = false;
  std::string demoFile = "quelbrand-demo.wav";
  bool listParameters = false;
  bool quiet = false;  // no report
  bool noProgress = false;
  bool help = false;
  bool version = false;
  int jobs = 0;               // -j: files at once; 0 = one per core
  bool failFast = false;      // stop at the first file that fails
  bool skipExisting = false;  // leave inputs whose output exists
  bool dither = true;         // TPDF dither when writing 16 bits or fewer
  double preroll = 10;
  std::string reportJson;  // --report-json: the reports as JSON
  RawFormat raw;  // --raw-rate, --raw-channels, --raw-encoding       // seconds run first so that tracking has locked
                  // at the start
};

// Parses argv[1..]; the error text says what is wrong (wrapping ErrUsage).
base::Result<Options> ParseOptions(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace quelbrand_batch
