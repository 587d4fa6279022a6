// The picture of a run: input and output spectra, the plug-in's measured response over
// them, the harmonics marked. Drawn with cairo into a PNG.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace quelbrand_batch {

struct PlotData {
  std::string title;
  std::string subtitle;
  double binHz = 1;                 // spacing of the spectrum bins
  std::vector<double> inputDb;      // per bin, dBFS
  std::vector<double> outputDb;     // per bin, dBFS
  std::vector<double> responseHz;   // frequencies of the response points
  std::vector<double> responseDb;   // gain at each, dB
  std::vector<double> harmonicsHz;  // marked with numbered lines
  double maxHz = 20000;
};

base::Status WritePlot(const std::string& path, const PlotData& data);

}  // namespace quelbrand_batch
