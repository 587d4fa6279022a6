/*
 * Turns the command line into an Options value in three stages: combined short options are split
 * into single ones, a loop reads the arguments one by one, and a last block checks the options
 * against each other. The first mistake ends parsing. Each error returned is wrapped in ErrUsage,
 * which main turns into exit status 2. Values are checked for form and range here, but program,
 * class and parameter names are stored as given, since only the plug-in knows them.
 */
#include "tools/quelbrand-batch/options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/format.hpp"
#include "base/number.hpp"

namespace quelbrand_batch {

namespace {

// Puts ErrUsage in the error's chain, which is how callers tell a command-line mistake from a
// failure while processing.
base::Error Usage(const std::string& what) { return base::Error::Wrap(what, ErrUsage); }

// Checks only that the text is a number; the range is up to each option. The option's name is
// passed in so that the message can say which one was wrong.
base::Result<double> Number(const std::string& opt, const std::string& text) {
  if (auto v = base::ParseNumber(text)) return *v;
  return base::Fail(Usage(base::Sprintf("%s: %q is not a number", opt, text)));
}

// Short options that take a value; the rest are flags and may be combined ("-yq").
bool TakesValue(char c) { return std::string_view("odpsbtej").find(c) != std::string_view::npos; }

// "-yq" -> "-y" "-q"; "-j4" -> "-j" "4"; "-ofile.wav" -> "-o" "file.wav".
std::vector<std::string> SplitShortFlags(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool end = false;
  for (const auto& a : args) {
    // Passed through unchanged: everything after "--", long options, file names, and anything of
    // at most two characters, such as "-" or "-y", which has nothing to split.
    if (end || a == "--" || a.size() <= 2 || a[0] != '-' || a[1] == '-') {
      if (a == "--") end = true;
      out.push_back(a);
      continue;
    }
    for (size_t k = 1; k < a.size(); ++k) {
      out.push_back(std::string("-") + a[k]);
      // A letter that takes a value ends the group, and what follows it is the value, even if it
      // looks like more flags: "-yj4" gives "-y", "-j", "4". In "-yo" nothing follows, so the
      // value is the next argument. A new short option with a value must be added to TakesValue,
      // or its attached value would be split into flags.
      if (TakesValue(a[k])) {
        if (k + 1 < a.size()) out.push_back(a.substr(k + 1));
        break;
      }
    }
  }
  return out;
}

}  // namespace

// Marks an error from elsewhere as a usage mistake without changing its message. The original
// stays in the chain, so tests for its own kind still match.
base::Error AsUsage(const base::Error& err) { return base::Error::WrapAll(err.Message(), {ErrUsage, err}); }

// Reads options and inputs in any order. When an option that holds a single value is repeated, the
// last one wins, while --set and the inputs accumulate in the order given.
base::Result<Options> ParseOptions(const std::vector<std::string>& argv) {
  const std::vector<std::string> args = SplitShortFlags(argv);
  Options o;
  bool endOfOptions = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string inlineValue;
    bool hasInline = false;
    if (!endOfOptions && a.starts_with("--")) {
      // Cuts at the first "=" only, so "--set=Fundamental=49.8" becomes the option "--set" with
      // the value "Fundamental=49.8", which the --set branch cuts again. Short options are not cut
      // this way.
      if (const auto eq = a.find('='); eq != std::string::npos) {
        inlineValue = a.substr(eq + 1);
        a = a.substr(0, eq);
        hasInline = true;
      }
    }
    // Gives the text after "=" if there was one, else takes the next argument and moves i past it.
    // That argument is taken whatever it looks like, which lets "-o -" name standard output.
    auto value = [&](const char* name) -> base::Result<std::string> {
      if (hasInline) return inlineValue;
      if (i + 1 >= args.size()) return base::Fail(Usage(base::Sprintf("%s needs a value", name)));
      return args[++i];
    };
    // Refuses "--quiet=no" and the like, which would otherwise switch the flag on.
    auto flag = [&](bool& target) -> base::Status {
      if (hasInline) return base::Fail(Usage(base::Sprintf("%s takes no value", a)));
      target = true;
      return {};
    };
    base::Status st;
// A macro and not a lambda because a missing value has to return from ParseOptions itself. The
// do/while makes it a single statement that takes a semicolon.
#define QB_VALUE(field)                   \
  do {                                    \
    auto v = value(a.c_str());            \
    if (!v) return base::Fail(v.error()); \
    (field) = *v;                         \
  } while (0)
    // Comes first so that after "--" even a name starting with "-" is an input. A lone "-" means
    // standard input and is treated as an input too.
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
      o.inputs.push_back(args[i]);
    } else if (a == "--") {
      endOfOptions = true;
    } else if (a == "-h" || a == "--help") {
      st = flag(o.help);
    } else if (a == "-o" || a == "--output") {
      QB_VALUE(o.output);
    } else if (a == "-d" || a == "--output-dir") {
      QB_VALUE(o.outputDir);
    } else if (a == "-y" || a == "--overwrite") {
      st = flag(o.overwrite);
    } else if (a == "--overwrite-input") {
      st = flag(o.overwriteInput);
    } else if (a == "--plugin") {
      QB_VALUE(o.plugin);
    } else if (a == "--edition") {
      QB_VALUE(o.edition);
    } else if (a == "-p" || a == "--program") {
      QB_VALUE(o.program);
    } else if (a == "-s" || a == "--set") {
      std::string s;
      QB_VALUE(s);
      const auto eq = s.find('=');
      // A title is required, but the value may be empty: "Track=" passes here and is left for the
      // plug-in to judge.
      if (eq == std::string::npos || eq == 0)
        return base::Fail(Usage(base::Sprintf("--set %q: expected \"TITLE=VALUE\"", s)));
      // Kept as a list and not a map, because the settings are applied in order and the same title
      // may appear twice.
      o.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if (a == "--auto") {
      st = flag(o.autoFundamental);
    } else if (a == "--auto-seconds") {
      std::string s;
      QB_VALUE(s);
      auto v = Number(a, s);
      if (!v) return base::Fail(v.error());
      if (*v < 0) return base::Fail(Usage("--auto-seconds must not be negative"));
      o.autoSeconds = *v;
    } else if (a == "--removed") {
      QB_VALUE(o.removed);
    } else if (a == "--plot") {
      QB_VALUE(o.plot);
    } else if (a == "-b" || a == "--block-size") {
      std::string s;
      QB_VALUE(s);
      auto v = Number(a, s);
      if (!v) return base::Fail(v.error());
      // The range is tested before the cast, since converting a double that does not fit an int is
      // undefined. Comparing with floor refuses fractions: 512.5 is turned down, while 512 passes.
      if (*v < 1 || *v > 65536 || *v != std::floor(*v))
        return base::Fail(Usage(base::Sprintf("--block-size %s: expected a whole number from 1 to 65536", s)));
      o.blockSize = static_cast<int>(*v);
    } else if (a == "-t" || a == "--type") {
      QB_VALUE(o.type);
    } else if (a == "-e" || a == "--encoding") {
      QB_VALUE(o.encoding);
    } else if (a == "--measure-at") {
      std::string s;
      QB_VALUE(s);
      auto v = Number(a, s);
      if (!v) return base::Fail(v.error());
      if (*v <= 0) return base::Fail(Usage("--measure-at must be a frequency above 0 Hz"));
      o.measureAt = *v;
    } else if (a == "--demo") {
      st = flag(o.demo);
    } else if (a == "--demo-file") {
      QB_VALUE(o.demoFile);
    } else if (a == "--list-parameters" || a == "-l") {
      st = flag(o.listParameters);
    } else if (a == "--version" || a == "-V") {
      st = flag(o.version);
    } else if (a == "-j" || a == "--jobs") {
      std::string s;
      QB_VALUE(s);
      auto v = Number(a, s);
      if (!v) return base::Fail(v.error());
      // The same test as for the block size: a whole number within the range, checked before it is
      // cast to int.
      if (*v < 1 || *v > 1024 || *v != std::floor(*v))
        return base::Fail(Usage(base::Sprintf("-j %s: expected a whole number of files at once, from 1 to 1024", s)));
      o.jobs = static_cast<int>(*v);
    } else if (a == "--raw-rate" || a == "--raw-channels") {
      std::string s;
      QB_VALUE(s);
      auto v = Number(a, s);
      if (!v) return base::Fail(v.error());
      // The two options share this branch and differ only in their upper limit and in the field
      // they set.
      const double hi = a == "--raw-rate" ? 1536000 : kMaxChannels;
      if (*v < 1 || *v > hi || *v != std::floor(*v))
        return base::Fail(Usage(base::Sprintf("%s %s: expected a whole number from 1 to %.0f", a, s, hi)));
      (a == "--raw-rate" ? o.raw.sampleRate : o.raw.channels) = static_cast<int>(*v);
    } else if (a == "--raw-encoding") {
      QB_VALUE(o.raw.encoding);
    } else if (a == "--report-json") {
      QB_VALUE(o.reportJson);
    } else if (a == "--fail-fast") {
      st = flag(o.failFast);
    } else if (a == "--skip-existing") {
      st = flag(o.skipExisting);
    } else if (a == "--no-dither") {
      // flag can only set its target to true, so the option is read into a local and then
      // inverted. This keeps the check that no value was attached.
      bool off = false;
      st = flag(off);
      o.dither = !off;
    } else if (a == "--preroll") {
      std::string s;
      QB_VALUE(s);
      auto v = Number(a, s);
      if (!v) return base::Fail(v.error());
      // Unlike the counts above, this is a time, so fractions such as 2.5 are accepted, and 0
      // turns the pre-roll off.
      if (*v < 0 || *v > 3600) return base::Fail(Usage(base::Sprintf("--preroll %s: expected 0 to 3600 seconds", s)));
      o.preroll = *v;
    } else if (a == "-q" || a == "--quiet") {
      st = flag(o.quiet);
    } else if (a == "--no-progress") {
      st = flag(o.noProgress);
    } else {
      return base::Fail(Usage(base::Sprintf("unknown option %q (see --help)", a)));
    }
#undef QB_VALUE
    // Errors from flag are gathered in st and returned here, while options that take a value
    // return from inside their own branch.
    if (!st) return base::Fail(st.error());
  }
  // These requests need no input, so they skip the checks below. Mistakes found in the loop still
  // count: "--help --nonsense" is an error.
  if (o.help || o.version || o.listParameters) return o;
  // The generated recording becomes the one input, so the checks below and the run itself treat it
  // like any other file.
  if (o.demo) {
    if (!o.inputs.empty()) return base::Fail(Usage("--demo makes its own input; give no input files"));
    o.inputs.push_back(o.demoFile);
  }
  if (o.inputs.empty()) return base::Fail(Usage("no input file (see --help)"));
  // An option that names a single file cannot serve several inputs, as each result would go to the
  // same place.
  const bool many = o.inputs.size() > 1;
  if (many && !o.output.empty()) return base::Fail(Usage("-o names one output; with several inputs use -d DIR"));
  if (many && !o.removed.empty()) return base::Fail(Usage("--removed names one file; give one input"));
  if (many && !o.plot.empty()) return base::Fail(Usage("--plot names one file; give one input"));
  if (!o.output.empty() && !o.outputDir.empty()) return base::Fail(Usage("give -o or -d, not both"));
  if (o.skipExisting && o.overwrite) return base::Fail(Usage("give -y or --skip-existing, not both"));
  // Headerless data says nothing about itself, so one of the three without the others is not
  // enough. The loop accepts no rate or channel count below 1, which leaves 0 free to mean "not
  // given".
  if (o.raw.Given() && (o.raw.sampleRate == 0 || o.raw.channels == 0 || o.raw.encoding.empty()))
    return base::Fail(Usage("headerless input needs all of --raw-rate, --raw-channels and --raw-encoding"));
  // Standard input can be read through only once, so a second "-" would find nothing left.
  if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1)
    return base::Fail(Usage("standard input (\"-\") can be given once"));
  if ((o.removed == "-" || o.plot == "-") && o.output == "-")
    return base::Fail(Usage("only one output can go to standard output"));
  return o;
}

// A raw string, so quotes and line breaks appear as typed and only the closing HELP delimiter ends
// it. Limits, defaults and exit statuses are repeated here as plain text and not taken from the
// code, so a change to one of them has to be made here too.
std::string HelpText() {
  return R"HELP(Usage: quelbrand-batch [OPTIONS] INPUT...
       quelbrand-batch --demo [OPTIONS]

Removes mains hum from sound files with the Quelbrand plug-ins, loaded through their VST3
interface as a host loads them, and reports what it did. WAV, FLAC, AIFF, OGG, MP3 and
the other files libsndfile reads, with any number of channels, at any sample rate
(Studio: one instance per channel; the other classes: one per pair of channels).
Broadcast WAV bext, iXML and cue markers are kept. Several files are processed at once.

Output:
  -o, --output FILE        where to write the result (one input only; "-": standard
                           output, the default when the input is "-")
  -d, --output-dir DIR     write each result into DIR under the input's name; DIR is
                           created if need be (default: next to the input, as
                           NAME-dehum.EXT; inputs named *-dehum.* are then passed over)
  -y, --overwrite          replace existing output files
      --skip-existing      leave inputs whose output exists (resumes a stopped batch)
      --overwrite-input    allow the output to be the input itself (replaced at the end)
  -t, --type TYPE          output file type: wav, flac, aiff, ogg, opus, mp3, or any
                           other libsndfile writes (default: from the output's
                           extension, else the input's; an unknown extension is refused)
  -e, --encoding ENC       pcm16, pcm24, pcm32, float, double, vorbis, opus, mp3
                           (default: the input's)
      --no-dither          no TPDF dither when writing 16 bits (on by default)
      --removed FILE       also write what was removed (input minus output)
      --plot FILE.png      draw the spectra before and after, with the plug-in's response
Every output is written under a temporary name (.NAME.part, locked) and appears under its
own name only when complete; an interrupted run leaves none behind.

Plug-in:
      --edition NAME       studio (default): "Quelbrand Studio", designed at the file's
                           rate, tracking the hum; current: "Quelbrand"; archive:
                           "Quelbrand (2009)"; or a class name
      --plugin PATH        a bundle (QuelbrandStudio.vst3, Quelbrand.vst3), its .so, or a
                           folder holding them (default: ~/.vst3, else the build tree's)
  -p, --program NAME       start from a factory program of the class, e.g. "60 Hz mains"
                           (Studio) or "60 Hz" (current)
  -s, --set "TITLE=VALUE"  set a parameter by its title from text, as a host does, e.g.
                           --set "Fundamental=49.8" --set "Track=Learn"; applied in order,
                           after --program; a value outside the parameter's range is refused
      --preroll SECONDS    with Track Learn or Follow (Studio), first run the file's opening
                           this long so the tracker has locked when the file starts
                           (default 10; 0 = none)
      --auto               current and archive: find the fundamental first (run the file,
                           or its first --auto-seconds, with "Capture Hum Profile" on; at a
                           rate other than 44100 Hz, from the tool's own measurement)
      --auto-seconds N     length of that first pass in seconds (default 60; 0 = whole file)
  -b, --block-size N       frames per processing call (default 1024)
  -l, --list-parameters    print the parameters, their values and the programs, then exit

Many files:
  -j, --jobs N             files processed at once, one plug-in instance each (default:
                           the number of cores); reports stay in input order
      --fail-fast          stop at the first file that fails (otherwise the others are
                           still processed and the run exits 1)

Report:
      --measure-at HZ      measure the hum at HZ and its harmonics
                           (default: the strongest tone from 45 to 65 Hz in the input)
      --report-json FILE   also write the reports as JSON (one object per file)
  -q, --quiet              no report
      --no-progress        no progress bar (it is shown only when stderr is a terminal)

Demonstration:
      --demo               write a generated recording (a melody over 50 Hz hum),
                           then clean it with --auto and write the report and a plot
      --demo-file FILE     where the generated recording goes (default quelbrand-demo.wav)

Standard input: give "-" as the input; a headerless one needs --raw-rate HZ,
--raw-channels N and --raw-encoding pcm16|pcm24|pcm32|float|double (little-endian).
Standard input and output go through unnamed temporary files, so every type works.
With the result on standard output, the report goes to standard error.

  -h, --help               this text
  -V, --version            the version

Short options combine: -yq is -y -q, -j4 is -j 4.

Exit status: 0 on success; 1 when a file or the plug-in fails (the other files are
still processed); 2 for a command-line error, an unknown parameter, program or class,
or a value out of range; 130 or 143 when interrupted by SIGINT or SIGTERM.
)HELP";
}

}  // namespace quelbrand_batch
