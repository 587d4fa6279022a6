// Real material for the hum remover's tests, made at run time: speech from espeak-ng and
// instruments from a General MIDI soundfont through fluidsynth (a MIDI file written here,
// with a bass line among the mains lines). Files go to a temporary folder.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace studiotest {

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline const char* kSoundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A temporary folder removed when this goes away.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/studio-material-XXXXXX";
    const char* made = mkdtemp(tmpl);
    path = made ? made : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
  }
};

struct Audio {
  double rate = 0;
  std::vector<double> mono;
};

// PCM 16-bit or float 32-bit WAV, channels mixed to mono.
inline std::optional<Audio> ReadWav(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) return {};
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
  };
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  int format = 0, channels = 0, bits = 0;
  Audio a;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (!std::memcmp(b.data() + at, "fmt ", 4) && body + 16 <= b.size()) {
      format = u16(body);
      channels = u16(body + 2);
      a.rate = u32(body + 4);
      bits = u16(body + 14);
    } else if (!std::memcmp(b.data() + at, "data", 4)) {
      const size_t end = std::min(b.size(), body + static_cast<size_t>(size));
      const int bytes = bits / 8;
      if (channels < 1 || bytes < 1) return {};
      for (size_t p = body; p + channels * bytes <= end; p += channels * bytes) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
          if (format == 1 && bits == 16) {
            int16_t v;
            std::memcpy(&v, b.data() + p + c * 2, 2);
            sum += v / 32768.0;
          } else if (format == 3 && bits == 32) {
            float v;
            std::memcpy(&v, b.data() + p + c * 4, 4);
            sum += v;
          } else {
            return {};
          }
        }
        a.mono.push_back(sum / channels);
      }
      break;
    }
    at = body + size + (size & 1);
  }
  if (a.mono.empty() || a.rate <= 0) return {};
  return a;
}

// Windowed-sinc resampling (Blackman, 64 zero crossings each side, cut at the lower Nyquist)
// between whole-hertz rates. Output n sits at input position n × from / to, whose fraction takes
// one of to / gcd values, so the taps are worked out once per fraction.
inline std::vector<double> Resample(const std::vector<double>& x, double from, double to) {
  if (from == to) return x;
  const long up0 = std::lround(to), down0 = std::lround(from), g = std::gcd(up0, down0);
  const long up = up0 / g, down = down0 / g;
  const double cutoff = std::min(1.0, to / from);
  const int half = 64;
  std::vector<double> taps(static_cast<size_t>(up) * 2 * half);
  for (long p = 0; p < up; ++p)
    for (int j = 0; j < 2 * half; ++j) {
      const double d = static_cast<double>(p) / up + (half - 1 - j);  // position less input sample
      const double arg = std::numbers::pi * d * cutoff;
      const double sinc = std::abs(d) < 1e-12 ? 1.0 : std::sin(arg) / arg;
      const double w =
          0.42 + 0.5 * std::cos(std::numbers::pi * d / half) + 0.08 * std::cos(2 * std::numbers::pi * d / half);
      taps[p * 2 * half + j] = sinc * w * cutoff;
    }
  const long frames = static_cast<long>(x.size()) * up / down, size = static_cast<long>(x.size());
  std::vector<double> y(frames);
  for (long n = 0; n < frames; ++n) {
    const long centre = n * down / up, p = n * down % up;
    const double* t = taps.data() + p * 2 * half;
    double acc = 0;
    for (long i = centre - half + 1, j = 0; i <= centre + half; ++i, ++j)
      if (i >= 0 && i < size) acc += x[i] * t[j];
    y[n] = acc;
  }
  return y;
}

// Speech: two voices of espeak-ng, about `seconds` long, at `rate`.
inline std::optional<Audio> MakeSpeech(const std::filesystem::path& dir, double rate, double seconds) {
  const std::string text =
      "Good evening. This recording was made in the old hall, where the lights hum along with "
      "every word. We talk about the weather, the long winter and the river that rose last spring. "
      "Listen closely: the voices rise and fall, the consonants click and hiss, and the vowels "
      "hold their pitch for a moment before they glide away.";
  Audio all;
  for (const char* voice : {"en-us", "en-gb+f3"}) {
    const auto file = dir / (std::string("speech-") + voice + ".wav");
    const std::string cmd =
        "espeak-ng -v " + std::string(voice) + " -s 150 -w '" + file.string() + "' \"" + text + "\" >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    auto a = ReadWav(file);
    if (!a) return {};
    all.rate = a->rate;
    all.mono.insert(all.mono.end(), a->mono.begin(), a->mono.end());
  }
  Audio out;
  out.rate = rate;
  out.mono = Resample(all.mono, all.rate, rate);
  out.mono.resize(static_cast<size_t>(seconds * rate), 0.0);
  return out;
}

// A standard MIDI file (format 0): a bass line on the mains lines (G1 49 Hz, A1, A#1, B1
// 61.7 Hz), piano chords and sustained strings, at 120 beats per minute.
inline std::vector<uint8_t> SongMidi(double seconds) {
  std::vector<uint8_t> track;
  auto vlq = [&](uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7f;
    while (v >>= 7) bytes[n++] = 0x80 | (v & 0x7f);
    while (n) track.push_back(bytes[--n]);
  };
  struct Event {
    uint32_t tick;
    uint8_t status, a, b;
  };
  std::vector<Event> ev;
  const int ppq = 480;
  ev.push_back({0, 0xC0, 33, 0});  // fingered bass
  ev.push_back({0, 0xC1, 0, 0});   // grand piano
  ev.push_back({0, 0xC2, 48, 0});  // strings
  const int bass[] = {31, 33, 34, 35, 31, 28, 33, 36};
  const int chords[][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
  const int beats = static_cast<int>(seconds * 2);
  for (int i = 0; i < beats; ++i) {
    const uint32_t t = i * ppq;
    ev.push_back({t, 0x90, static_cast<uint8_t>(bass[i % 8]), 100});
    ev.push_back({t + ppq - 40, 0x80, static_cast<uint8_t>(bass[i % 8]), 0});
    if (i % 2 == 0)
      for (int n : chords[(i / 2) % 4]) {
        ev.push_back({t, 0x91, static_cast<uint8_t>(n), 70});
        ev.push_back({t + 2 * ppq - 60, 0x81, static_cast<uint8_t>(n), 0});
      }
    if (i % 8 == 0)
      for (int n : {72, 76}) {
        ev.push_back({t, 0x92, static_cast<uint8_t>(n + (i / 8) % 3), 55});
        ev.push_back({t + 8 * ppq - 20, 0x82, static_cast<uint8_t>(n + (i / 8) % 3), 0});
      }
  }
  std::stable_sort(ev.begin(), ev.end(), [](const Event& x, const Event& y) { return x.tick < y.tick; });
  uint32_t last = 0;
  for (const Event& e : ev) {
    vlq(e.tick - last);
    last = e.tick;
    track.push_back(e.status);
    track.push_back(e.a);
    if ((e.status & 0xF0) != 0xC0) track.push_back(e.b);
  }
  vlq(ppq);
  for (uint8_t v : {0xFF, 0x2F, 0x00}) track.push_back(v);
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, ppq >> 8, ppq & 0xff, 'M', 'T', 'r', 'k'};
  const uint32_t n = static_cast<uint32_t>(track.size());
  for (int s = 24; s >= 0; s -= 8) file.push_back((n >> s) & 0xff);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Instruments: the song through fluidsynth and the General MIDI soundfont, rendered at `rate`.
inline std::optional<Audio> MakeInstruments(const std::filesystem::path& dir, double rate, double seconds) {
  const auto midi = dir / "song.mid";
  const auto wav = dir / ("song-" + std::to_string(static_cast<int>(rate)) + ".wav");
  {
    const auto bytes = SongMidi(seconds);
    std::ofstream f(midi, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = "fluidsynth -ni -q -g 0.8 -r " + std::to_string(static_cast<int>(rate)) +
                          " -T wav -O s16 -F '" + wav.string() + "' " + kSoundfont + " '" + midi.string() +
                          "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  auto a = ReadWav(wav);
  if (!a) return {};
  a->mono.resize(static_cast<size_t>(seconds * rate), 0.0);
  return a;
}

}  // namespace studiotest
