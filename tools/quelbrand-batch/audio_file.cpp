#include "tools/quelbrand-batch/audio_file.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/gofmt.hpp"

namespace batch {

void Block::Resize(int channels, int64_t capacity) {
  data.resize(static_cast<size_t>(channels));
  for (auto& ch : data) ch.resize(static_cast<size_t>(capacity));
  frames = 0;
}

struct AudioReader::Impl {
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
  ~Impl() {
    if (file != nullptr) sf_close(file);
  }
};

AudioReader::AudioReader() = default;
AudioReader::~AudioReader() = default;
AudioReader::AudioReader(AudioReader&&) noexcept = default;
AudioReader& AudioReader::operator=(AudioReader&&) noexcept = default;

base::Result<AudioReader> AudioReader::Open(const std::string& path) {
  SF_INFO sfinfo{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfinfo);
  if (file == nullptr) return base::Fail(base::Errorf("open %q: %s", path, sf_strerror(nullptr)));
  AudioReader r;
  r.impl_ = std::make_unique<Impl>();
  r.impl_->file = file;
  r.info_ = AudioInfo{sfinfo.samplerate, sfinfo.channels, sfinfo.frames, sfinfo.format};
  if (sfinfo.channels != 1 && sfinfo.channels != 2)
    return base::Fail(base::Errorf("open %q: %d channels: %w (only mono and stereo files are processed)", path,
                                   sfinfo.channels, ErrUnsupportedChannels));
  if (sfinfo.samplerate <= 0) return base::Fail(base::Errorf("open %q: invalid sample rate %d", path, sfinfo.samplerate));
  return r;
}

base::Status AudioReader::Read(Block& block, int64_t capacity) {
  const int channels = info_.channels;
  auto& buf = impl_->interleaved;
  buf.resize(static_cast<size_t>(capacity * channels));
  const sf_count_t got = sf_readf_float(impl_->file, buf.data(), capacity);
  if (got < 0) return base::Fail(base::Errorf("read: %s", sf_strerror(impl_->file)));
  if (got == 0 && sf_error(impl_->file) != SF_ERR_NO_ERROR)
    return base::Fail(base::Errorf("read: %s", sf_strerror(impl_->file)));
  if (channels == 1) {
    std::copy(buf.begin(), buf.begin() + got, block.data[0].begin());
  } else {
    float* l = block.data[0].data();
    float* r = block.data[1].data();
    for (sf_count_t i = 0; i < got; ++i) {
      l[i] = buf[static_cast<size_t>(2 * i)];
      r[i] = buf[static_cast<size_t>(2 * i + 1)];
    }
  }
  block.frames = got;
  return {};
}

base::Status AudioReader::Rewind() {
  if (sf_seek(impl_->file, 0, SEEK_SET) < 0) return base::Fail(base::Errorf("rewind: %s", sf_strerror(impl_->file)));
  return {};
}

struct AudioWriter::Impl {
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
  ~Impl() {
    if (file != nullptr) sf_close(file);
  }
};

AudioWriter::AudioWriter() = default;
AudioWriter::~AudioWriter() = default;
AudioWriter::AudioWriter(AudioWriter&&) noexcept = default;
AudioWriter& AudioWriter::operator=(AudioWriter&&) noexcept = default;

base::Result<AudioWriter> AudioWriter::Create(const std::string& path, const AudioInfo& info) {
  SF_INFO sfinfo{};
  sfinfo.samplerate = info.sampleRate;
  sfinfo.channels = info.channels;
  sfinfo.format = info.format;
  if (!sf_format_check(&sfinfo))
    return base::Fail(base::Errorf("create %q: %s cannot hold %d channels at %d Hz", path, DescribeFormat(info.format),
                                   info.channels, info.sampleRate));
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &sfinfo);
  if (file == nullptr) return base::Fail(base::Errorf("create %q: %s", path, sf_strerror(nullptr)));
  // Filtering can push a full-scale input past full scale; clip instead of wrapping.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  AudioWriter w;
  w.impl_ = std::make_unique<Impl>();
  w.impl_->file = file;
  w.info_ = info;
  return w;
}

base::Status AudioWriter::Write(const Block& block) {
  const float* ch[2] = {block.data[0].data(), block.data.size() > 1 ? block.data[1].data() : nullptr};
  return Write(ch, block.frames);
}

base::Status AudioWriter::Write(const float* const* channels, int64_t n) {
  auto& buf = impl_->interleaved;
  buf.resize(static_cast<size_t>(n * info_.channels));
  if (info_.channels == 1) {
    std::copy(channels[0], channels[0] + n, buf.begin());
  } else {
    for (int64_t i = 0; i < n; ++i) {
      buf[static_cast<size_t>(2 * i)] = channels[0][i];
      buf[static_cast<size_t>(2 * i + 1)] = channels[1][i];
    }
  }
  const sf_count_t put = sf_writef_float(impl_->file, buf.data(), n);
  if (put != n) return base::Fail(base::Errorf("write: %s", sf_strerror(impl_->file)));
  return {};
}

base::Status AudioWriter::Close() {
  if (impl_ == nullptr || impl_->file == nullptr) return {};
  sf_write_sync(impl_->file);
  const int err = sf_error(impl_->file);
  const int closed = sf_close(impl_->file);
  impl_->file = nullptr;
  if (err != SF_ERR_NO_ERROR || closed != 0) return base::Fail(base::Errorf("close: %s", sf_error_number(err ? err : closed)));
  return {};
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct NamedFormat {
  const char* name;
  int value;
};

constexpr NamedFormat kContainers[] = {
    {"wav", SF_FORMAT_WAV}, {"flac", SF_FORMAT_FLAC}, {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},
    {"ogg", SF_FORMAT_OGG}, {"oga", SF_FORMAT_OGG},
};

constexpr NamedFormat kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS},
};

int UsualEncoding(int container) {
  switch (container) {
    case SF_FORMAT_OGG: return SF_FORMAT_VORBIS;
    case SF_FORMAT_FLAC: return SF_FORMAT_PCM_24;
    default: return SF_FORMAT_PCM_24;
  }
}

bool Holds(int format) {
  SF_INFO probe{};
  probe.samplerate = 48000;
  probe.channels = 2;
  probe.format = format;
  return sf_format_check(&probe) != 0;
}

}  // namespace

base::Result<int> ChooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& type,
                                     const std::string& encoding) {
  int container = inputFormat & SF_FORMAT_TYPEMASK;
  if (!type.empty()) {
    const std::string t = Lower(type);
    auto it = std::find_if(std::begin(kContainers), std::end(kContainers), [&](const NamedFormat& f) { return t == f.name; });
    if (it == std::end(kContainers))
      return base::Fail(base::Errorf("file type %q: %w (known: wav, flac, aiff, ogg)", type, ErrUnknownFormat));
    container = it->value;
  } else if (auto dot = outputPath.find_last_of('.'); dot != std::string::npos && outputPath.find('/', dot) == std::string::npos) {
    const std::string ext = Lower(outputPath.substr(dot + 1));
    auto it = std::find_if(std::begin(kContainers), std::end(kContainers), [&](const NamedFormat& f) { return ext == f.name; });
    if (it != std::end(kContainers)) container = it->value;
  }
  int sub = inputFormat & SF_FORMAT_SUBMASK;
  if (!encoding.empty()) {
    const std::string e = Lower(encoding);
    auto it = std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const NamedFormat& f) { return e == f.name; });
    if (it == std::end(kEncodings))
      return base::Fail(base::Errorf("encoding %q: %w (known: pcm16, pcm24, pcm32, float, double, vorbis)", encoding,
                                     ErrUnknownFormat));
    sub = it->value;
    if (!Holds(container | sub))
      return base::Fail(base::Errorf("encoding %q: %s files cannot hold it", encoding, DescribeFormat(container | UsualEncoding(container))));
  } else if (!Holds(container | sub)) {
    sub = UsualEncoding(container);
  }
  return container | sub;
}

std::string DescribeFormat(int format) {
  SF_FORMAT_INFO major{};
  major.format = format & SF_FORMAT_TYPEMASK;
  SF_FORMAT_INFO minor{};
  minor.format = format & SF_FORMAT_SUBMASK;
  const bool haveMajor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof(major)) == 0;
  const bool haveMinor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof(minor)) == 0;
  return base::Sprintf("%s, %s", haveMajor ? major.name : "unknown type", haveMinor ? minor.name : "unknown encoding");
}

}  // namespace batch
