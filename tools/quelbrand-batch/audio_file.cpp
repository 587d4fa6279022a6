/*
 * Reads and writes sound files through libsndfile, turning its interleaved samples into one vector
 * per channel and back. A reader opens a path, or standard input spooled to a temporary file, then
 * gathers metadata and hands out blocks until one comes back with zero frames. A writer checks its
 * format first, stores the metadata before any audio, then interleaves, counts and if need be
 * rounds samples on each write; closing it explicitly is the way to learn of a late error.
 * ChooseOutputFormat settles container and encoding from the input's format and the user's wishes.
 * One process-wide mutex guards stderr while files are probed.
 */
#include "tools/quelbrand-batch/audio_file.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/format.hpp"

namespace quelbrand_batch {

// The vectors' length is the capacity, while `frames` counts the valid samples in them. It
// restarts at 0 because nothing has been read into the block yet.
void Block::Resize(int channels, int64_t capacity) {
  data.resize(static_cast<size_t>(channels));
  for (auto& ch : data) ch.resize(static_cast<size_t>(capacity));
  frames = 0;
}

namespace {

using BextInfo = SF_BROADCAST_INFO_VAR(16384);
using CueList = SF_CUES_VAR(1024);

// libsndfile's decoders (mpg123 among them) print their own diagnostics on stderr while a
// file is probed; those lines mean nothing to the user, so the probe runs with stderr
// pointed at /dev/null. The descriptor is process-wide: probes take turns, and other
// threads write to stderr only through the tool's own report, which takes the same lock.
SNDFILE* OpenQuietly(const std::string& path, SF_INFO* info) {
  std::lock_guard lock(StderrLock());
  // Text still buffered must go out before the descriptor is swapped, or it would end up in
  // /dev/null.
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The swap needs both descriptors: without a saved copy stderr could not be restored. If either
  // call failed, the file is opened all the same, with the decoder's messages visible.
  if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, info);
  if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
  if (null >= 0) ::close(null);
  if (saved >= 0) ::close(saved);
  return f;
}

// Says what the file is not, in the user's terms, when libsndfile refuses it.
base::Error OpenFailure(const std::string& path) {
  // Runs after the open has already failed, only to find the reason. The order matters: existence
  // comes first, then the kind of file, then permission, and size last. A size of 0 counts as
  // empty for regular files only, since a pipe's size says nothing about what it will deliver.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return base::Errorf("open %q: %s", path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return base::Errorf("open %q: is a directory, not a sound file", path);
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return base::Errorf("open %q: not a regular file", path);
  if (::access(path.c_str(), R_OK) != 0) return base::Errorf("open %q: %s", path, std::strerror(errno));
  if (S_ISREG(st.st_mode) && st.st_size == 0) return base::Errorf("open %q: the file is empty: %w", path, ErrNotSound);
  return base::Errorf("open %q: %w", path, ErrNotSound);
}

AudioMetadata ReadMetadata(SNDFILE* f) {
  AudioMetadata m;
  auto bext = std::make_unique<BextInfo>();
  std::memset(bext.get(), 0, sizeof(BextInfo));
  if (sf_command(f, SFC_GET_BROADCAST_INFO, bext.get(), sizeof(BextInfo)) == SF_TRUE) {
    const auto* p = reinterpret_cast<const unsigned char*>(bext.get());
    // The whole structure is kept as raw bytes, so WriteMetadata can copy it back into the same
    // type. An empty vector means the file had no such chunk.
    m.bext.assign(p, p + sizeof(BextInfo));
  }
  uint32_t cueCount = 0;
  if (sf_command(f, SFC_GET_CUE_COUNT, &cueCount, sizeof(cueCount)) == SF_TRUE && cueCount > 0) {
    auto cues = std::make_unique<CueList>();
    std::memset(cues.get(), 0, sizeof(CueList));
    if (sf_command(f, SFC_GET_CUE, cues.get(), sizeof(CueList)) == SF_TRUE) {
      const auto* p = reinterpret_cast<const unsigned char*>(cues.get());
      m.cues.assign(p, p + sizeof(CueList));
    }
  }
  SF_CHUNK_INFO want{};
  std::memcpy(want.id, "iXML", 4);
  want.id_size = 4;
  if (SF_CHUNK_ITERATOR* it = sf_get_chunk_iterator(f, &want)) {
    // Two calls are needed: the first yields the length, so that a buffer can be allocated, and
    // the second fills it. The string is moved into the result only if the second succeeds; only
    // the first iXML chunk found is read.
    SF_CHUNK_INFO chunk{};
    if (sf_get_chunk_size(it, &chunk) == SF_ERR_NO_ERROR && chunk.datalen > 0) {
      std::string data(chunk.datalen, '\0');
      chunk.data = data.data();
      if (sf_get_chunk_data(it, &chunk) == SF_ERR_NO_ERROR) m.ixml = std::move(data);
    }
  }
  return m;
}

// Stores what the container holds; false when some of it could not be kept.
bool WriteMetadata(SNDFILE* f, int format, const AudioMetadata& m) {
  // The sub-format and endianness bits are masked off, because what can be stored here depends on
  // the container alone.
  const int type = format & SF_FORMAT_TYPEMASK;
  const bool riff = type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
  bool kept = true;
  if (!m.bext.empty()) {
    // libsndfile reads the coding history's text but not always its size, and refuses a
    // structure larger than the text needs: both are set from the text itself.
    auto bext = std::make_unique<BextInfo>();
    // The copy is bounded by both sizes; make_unique has zeroed the structure, so shorter input
    // leaves the rest zero. Ending the history with a zero byte keeps the strlen below inside the
    // array.
    std::memcpy(bext.get(), m.bext.data(), std::min(m.bext.size(), sizeof(BextInfo)));
    bext->coding_history[sizeof(bext->coding_history) - 1] = 0;
    bext->coding_history_size = static_cast<uint32_t>(std::strlen(bext->coding_history));
    const size_t size =
        std::max(sizeof(SF_BROADCAST_INFO), offsetof(BextInfo, coding_history) + bext->coding_history_size + 1);
    // `kept` stands last in the condition so that an earlier failure does not short-circuit this
    // call: each kind of metadata is tried, and a single failure makes the result false.
    kept = riff && sf_command(f, SFC_SET_BROADCAST_INFO, bext.get(), static_cast<int>(size)) == SF_TRUE && kept;
  }
  if (!m.cues.empty()) {
    // Cue points are also tried for AIFF, whereas the broadcast and iXML chunks go into the RIFF
    // family only.
    kept = (riff || type == SF_FORMAT_AIFF) &&
           sf_command(f, SFC_SET_CUE, const_cast<unsigned char*>(m.cues.data()), static_cast<int>(m.cues.size())) ==
               SF_TRUE &&
           kept;
  }
  if (!m.ixml.empty()) {
    SF_CHUNK_INFO chunk{};
    std::memcpy(chunk.id, "iXML", 4);
    chunk.id_size = 4;
    chunk.datalen = static_cast<unsigned>(m.ixml.size());
    chunk.data = const_cast<char*>(m.ixml.data());
    kept = riff && sf_set_chunk(f, &chunk) == SF_ERR_NO_ERROR && kept;
  }
  return kept;
}

// A header that promises more audio data than the file holds shows in libsndfile's log as
// "data : 529200 (should be 199956)" (RIFF) or "SSND : ..." (AIFF): bytes promised, bytes there.
int64_t PromisedInLog(SNDFILE* f, int64_t frames) {
  // Returns the number of frames the header promised, or `frames` unchanged if the log shows no
  // shortfall. For the figures above with 49989 frames read, 199956 / 49989 gives 4 bytes per
  // frame, and 529200 / 4 gives 132300 promised frames.
  std::string log(8192, '\0');
  sf_command(f, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  // The leading newline ties the match to the start of a log line, so the same words further along
  // a line are not taken for the chunk's entry.
  for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
    const auto at = log.find(chunk);
    if (at == std::string::npos) continue;
    unsigned long long said = 0, there = 0;
    if (std::sscanf(log.c_str() + at + std::strlen(chunk), "%llu (should be %llu)", &said, &there) == 2 && frames > 0 &&
        said > there) {
      const auto bytesPerFrame = std::llround(static_cast<double>(there) / static_cast<double>(frames));
      // Fewer than half a byte per frame, possible with strong compression, rounds to 0 and would
      // divide by zero.
      if (bytesPerFrame > 0) return static_cast<int64_t>(said / static_cast<unsigned long long>(bytesPerFrame));
    }
  }
  return frames;
}

}  // namespace

std::mutex& StderrLock() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static std::mutex m;
  return m;
}

// Owns the libsndfile handle, so dropping a reader at any point, including an early return from
// Open, closes the file.
struct AudioReader::Impl {
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
  ~Impl() {
    if (file != nullptr) sf_close(file);
  }
};

// Defaulted here rather than where the class is declared, since destroying or moving a unique_ptr
// to Impl may need the complete type.
AudioReader::AudioReader() = default;
AudioReader::~AudioReader() = default;
AudioReader::AudioReader(AudioReader&&) noexcept = default;
AudioReader& AudioReader::operator=(AudioReader&&) noexcept = default;

namespace {

// Standard input into an unnamed file in $TMPDIR (gone when closed); its descriptor.
base::Result<int> SpoolStdin() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/quelbrand-stdin-XXXXXX";
  // mkstemp replaces the X's in `path` itself. The name is unlinked straight away, yet the data
  // stays reachable through the descriptor until that is closed, so nothing is left behind even if
  // the process dies.
  const int fd = ::mkstemp(path.data());
  if (fd < 0)
    return base::Fail(
        base::Errorf("standard input: cannot make a temporary file in %q: %s", path, std::strerror(errno)));
  ::unlink(path.c_str());
  std::vector<char> buf(1 << 20);
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return base::Fail(base::Errorf("standard input: %s", std::strerror(err)));
    }
    // write may take fewer bytes than asked, so the rest is offered again from where it stopped.
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(fd, buf.data() + put, static_cast<size_t>(got - put));
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        return base::Fail(base::Errorf("standard input: copying to a temporary file: %s", std::strerror(err)));
      }
      put += n;
    }
  }
  ::lseek(fd, 0, SEEK_SET);
  // The position is back at the start, where libsndfile begins to read. The caller owns the
  // descriptor from here on.
  return fd;
}

// Maps a --raw-encoding name to libsndfile's sub-format. The comparison is exact, so "PCM16" is
// not accepted.
base::Result<int> RawSubFormat(const std::string& encoding) {
  struct Named {
    const char* name;
    int value;
  };
  static constexpr Named kRaw[] = {{"pcm16", SF_FORMAT_PCM_16},
                                   {"pcm24", SF_FORMAT_PCM_24},
                                   {"pcm32", SF_FORMAT_PCM_32},
                                   {"float", SF_FORMAT_FLOAT},
                                   {"double", SF_FORMAT_DOUBLE}};
  for (const auto& f : kRaw)
    if (encoding == f.name) return f.value;
  return base::Fail(
      base::Errorf("--raw-encoding %q: %w (known: pcm16, pcm24, pcm32, float, double)", encoding, ErrUnknownFormat));
}

}  // namespace

base::Result<AudioReader> AudioReader::Open(const std::string& path, const RawFormat& raw) {
  // Zeroed because libsndfile fills this in from the header. Only headerless input sets rate,
  // channels and format beforehand, as there is nothing in such a file to read them from; its
  // samples are taken as little-endian.
  SF_INFO sfinfo{};
  if (raw.Given()) {
    if (raw.sampleRate <= 0 || raw.channels <= 0 || raw.encoding.empty())
      return base::Fail(
          base::Errorf("open %q: headerless input needs --raw-rate, --raw-channels and --raw-encoding", path));
    auto sub = RawSubFormat(raw.encoding);
    if (!sub) return base::Fail(sub.error());
    sfinfo.samplerate = raw.sampleRate;
    sfinfo.channels = raw.channels;
    sfinfo.format = SF_FORMAT_RAW | *sub | SF_ENDIAN_LITTLE;
  }
  SNDFILE* file = nullptr;
  if (path == "-") {
    // Spooling gives standard input a seekable file, which Rewind needs and a pipe could not
    // offer.
    auto fd = SpoolStdin();
    if (!fd) return base::Fail(fd.error());
    {
      std::lock_guard lock(StderrLock());
      // SF_TRUE hands the descriptor to libsndfile, so sf_close will close it too.
      file = sf_open_fd(*fd, SFM_READ, &sfinfo, SF_TRUE);
    }
    if (file == nullptr) {
      ::close(*fd);
      return base::Fail(base::Errorf("standard input: %w", ErrNotSound));
    }
  } else {
    file = OpenQuietly(path, &sfinfo);
    if (file == nullptr) return base::Fail(OpenFailure(path));
  }
  AudioReader r;
  r.impl_ = std::make_unique<Impl>();
  // Ownership passes to the reader before the checks below, so a refused channel count or sample
  // rate still closes the file.
  r.impl_->file = file;
  r.info_ = AudioInfo{sfinfo.samplerate, sfinfo.channels, sfinfo.frames, sfinfo.format};
  if (sfinfo.channels < 1 || sfinfo.channels > kMaxChannels)
    return base::Fail(base::Errorf("open %q: %d channels: %w (1 to %d are processed)", path, sfinfo.channels,
                                   ErrUnsupportedChannels, kMaxChannels));
  if (sfinfo.samplerate <= 0)
    return base::Fail(base::Errorf("open %q: invalid sample rate %d", path, sfinfo.samplerate));
  r.metadata_ = ReadMetadata(file);
  r.promised_ = PromisedInLog(file, sfinfo.frames);
  return r;
}

// Reads up to `capacity` frames and splits them by channel. The block must already have been
// resized to at least this many channels and frames, as nothing here enlarges it. Success with
// `frames` 0 means the end of the file.
base::Status AudioReader::Read(Block& block, int64_t capacity) {
  const int channels = info_.channels;
  auto& buf = impl_->interleaved;
  buf.resize(static_cast<size_t>(capacity * channels));
  const sf_count_t got = sf_readf_float(impl_->file, buf.data(), capacity);
  if (got < 0) return base::Fail(base::Errorf("read: %s", sf_strerror(impl_->file)));
  // Zero frames can mean the end or a failure; only the handle's error state tells them apart.
  if (got == 0 && sf_error(impl_->file) != SF_ERR_NO_ERROR)
    return base::Fail(base::Errorf("read: %s", sf_strerror(impl_->file)));
  for (int c = 0; c < channels; ++c) {
    float* d = block.data[static_cast<size_t>(c)].data();
    // Frames lie one after another with their channels side by side: in stereo, frame 3 of channel
    // 1 is at 3 * 2 + 1 = 7.
    for (sf_count_t i = 0; i < got; ++i) d[i] = buf[static_cast<size_t>(i * channels + c)];
  }
  block.frames = got;
  return {};
}

// Returns to the first frame so that the same reader can go through the file again.
base::Status AudioReader::Rewind() {
  if (sf_seek(impl_->file, 0, SEEK_SET) < 0) return base::Fail(base::Errorf("rewind: %s", sf_strerror(impl_->file)));
  return {};
}

struct AudioWriter::Impl {
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
  bool dither = false;
  bool integer = false;
  uint64_t rng = 1;
  int64_t clipped = 0;
  // Counted before any replacement, so the number tells what arrived, not what was written.
  int64_t nonFinite = 0;
  bool metadataKept = true;
  bool finiteOnly = false;
  bool sixteen = false;
  std::vector<short> shorts;
  ~Impl() {
    if (file != nullptr) sf_close(file);
  }
  // Uniform in [0, 1) (xorshift64*): cheap, and the same seed gives the same dither.
  float Uniform() noexcept {
    // The state must never be 0, since shifts and xors would keep it there; Finish turns a seed of
    // 0 into 1. Shifting the product right by 40 leaves 24 bits, which a float holds exactly, so
    // the largest result is 1 - 2^-24 and never rounds up to 1.
    rng ^= rng >> 12;
    rng ^= rng << 25;
    rng ^= rng >> 27;
    return static_cast<float>((rng * 0x2545F4914F6CDD1DULL) >> 40) * 0x1p-24f;
  }
};

AudioWriter::AudioWriter() = default;
AudioWriter::~AudioWriter() = default;
AudioWriter::AudioWriter(AudioWriter&&) noexcept = default;
AudioWriter& AudioWriter::operator=(AudioWriter&&) noexcept = default;

namespace {

// Common second half of Create and CreateOnFd. It must run before the first Write: libsndfile
// takes these metadata chunks only ahead of the audio data.
void Finish(SNDFILE* file, const AudioInfo& info, const WriterOptions& options, AudioWriter::Impl* impl) {
  // Filtering can push a full-scale input past full scale; clip instead of wrapping.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  impl->file = file;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  impl->integer = sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 ||
                  sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
  impl->sixteen = sub == SF_FORMAT_PCM_16;
  // Dither applies to 16-bit output only; the option is ignored for any other encoding.
  impl->dither = options.dither && impl->sixteen;
  impl->finiteOnly = options.finiteOnly;
  impl->rng = options.ditherSeed != 0 ? options.ditherSeed : 1;
  if (options.metadata != nullptr && !options.metadata->Empty())
    impl->metadataKept = WriteMetadata(file, info.format, *options.metadata);
}

// Fills in `sfinfo` for the open call that follows, and refuses an impossible combination before a
// file is created or truncated.
base::Status CheckFormat(const std::string& path, const AudioInfo& info, SF_INFO& sfinfo) {
  sfinfo.samplerate = info.sampleRate;
  sfinfo.channels = info.channels;
  sfinfo.format = info.format;
  if (!sf_format_check(&sfinfo))
    return base::Fail(base::Errorf("create %q: %s cannot hold %d channels at %d Hz", path, DescribeFormat(info.format),
                                   info.channels, info.sampleRate));
  return {};
}

}  // namespace

base::Result<AudioWriter> AudioWriter::Create(const std::string& path, const AudioInfo& info,
                                              const WriterOptions& options) {
  SF_INFO sfinfo{};
  if (auto st = CheckFormat(path, info, sfinfo); !st) return base::Fail(st.error());
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &sfinfo);
  // There is no handle to ask after a failed open; passing null fetches the error of the last open
  // instead.
  if (file == nullptr) return base::Fail(base::Errorf("create %q: %s", path, sf_strerror(nullptr)));
  AudioWriter w;
  w.impl_ = std::make_unique<Impl>();
  w.info_ = info;
  Finish(file, info, options, w.impl_.get());
  return w;
}

base::Result<AudioWriter> AudioWriter::CreateOnFd(int fd, const std::string& name, const AudioInfo& info,
                                                  const WriterOptions& options) {
  SF_INFO sfinfo{};
  if (auto st = CheckFormat(name, info, sfinfo); !st) return base::Fail(st.error());
  // With SF_FALSE the descriptor remains the caller's: closing the writer does not close it.
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &sfinfo, SF_FALSE);
  if (file == nullptr) return base::Fail(base::Errorf("create %q: %s", name, sf_strerror(nullptr)));
  AudioWriter w;
  w.impl_ = std::make_unique<Impl>();
  w.info_ = info;
  Finish(file, info, options, w.impl_.get());
  return w;
}

base::Status AudioWriter::Write(const Block& block) {
  // The block needs at least as many channel vectors as the writer has channels, because the
  // overload below indexes them by the writer's own count.
  std::vector<const float*> ch(block.data.size());
  for (size_t c = 0; c < block.data.size(); ++c) ch[c] = block.data[c].data();
  return Write(ch.data(), block.frames);
}

base::Status AudioWriter::Write(const float* const* channels, int64_t n) {
  // Only valid between creation and Close. The buffers live in Impl and are reused from one call
  // to the next.
  auto& I = *impl_;
  auto& buf = I.interleaved;
  const int nc = info_.channels;
  buf.resize(static_cast<size_t>(n * nc));
  for (int c = 0; c < nc; ++c)
    for (int64_t i = 0; i < n; ++i) buf[static_cast<size_t>(i * nc + c)] = channels[c][i];
  for (float& v : buf) {
    if (!std::isfinite(v)) {
      ++I.nonFinite;
      // Without finiteOnly the value stays as it is: a float file receives it unchanged, while the
      // 16-bit path below deals with it separately.
      if (I.finiteOnly) v = 0;
    }
  }
  sf_count_t put = 0;
  if (I.sixteen) {
    // 16 bits are rounded here, to nearest: libsndfile's own conversion may round down,
    // which would turn the dither into an offset of half a step.
    auto& q = I.shorts;
    q.resize(buf.size());
    for (size_t k = 0; k < buf.size(); ++k) {
      // Triangular noise of one step peak: the rounding error becomes independent of the
      // signal instead of distortion that follows it.
      double x = static_cast<double>(buf[k]) * 32768.0;
      // The difference of two uniform values lies between -1 and 1 and is most often near 0, which
      // gives the triangular shape.
      if (I.dither) x += static_cast<double>(I.Uniform()) - static_cast<double>(I.Uniform());
      // NaN would slip through the range check, as its comparisons are false, and converting it to
      // short is undefined. An infinity needs no such care: it is clamped below and counts as
      // clipped too.
      if (std::isnan(x)) x = 0;
      // A sample of 0.1 becomes 3276.8 and is stored as 3277. Exactly 1.0 becomes 32768, one step
      // too many, so it is stored as 32767 and counted as clipped, whereas -1.0 fits as -32768.
      double r = std::nearbyint(x);
      if (r > 32767 || r < -32768) {
        ++I.clipped;
        r = std::clamp(r, -32768.0, 32767.0);
      }
      q[k] = static_cast<short>(r);
    }
    put = sf_writef_short(I.file, q.data(), n);
  } else {
    // Here libsndfile does the clipping, so this loop merely counts. Float and compressed
    // encodings are not counted.
    if (I.integer)
      for (float v : buf) I.clipped += v >= 1.0f || v < -1.0f;
    put = sf_writef_float(I.file, buf.data(), n);
  }
  // A short count, on a full disk for instance, is an error: the frames left over are not tried
  // again.
  if (put != n) return base::Fail(base::Errorf("write: %s", sf_strerror(I.file)));
  return {};
}

// Errors surface here that the destructor would swallow. A second call, or one on a writer without
// a file, does nothing and succeeds.
base::Status AudioWriter::Close() {
  if (impl_ == nullptr || impl_->file == nullptr) return {};
  sf_write_sync(impl_->file);
  // Must be read before sf_close, which frees the handle.
  const int err = sf_error(impl_->file);
  const int closed = sf_close(impl_->file);
  // Keeps the destructor from closing the file twice. Impl itself stays, so the counters can still
  // be read after closing.
  impl_->file = nullptr;
  if (err != SF_ERR_NO_ERROR || closed != 0)
    return base::Fail(base::Errorf("close: %s", sf_error_number(err ? err : closed)));
  return {};
}

// The null checks in these three serve a default-constructed or moved-from writer, which has no
// Impl.
int64_t AudioWriter::Clipped() const noexcept { return impl_ ? impl_->clipped : 0; }
int64_t AudioWriter::NonFinite() const noexcept { return impl_ ? impl_->nonFinite : 0; }
bool AudioWriter::MetadataKept() const noexcept { return impl_ ? impl_->metadataKept : true; }

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char is required: tolower is undefined for negative values, which a plain
  // char may hold for non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct NamedFormat {
  const char* name;
  int value;
};

// A file type by its extension, and the encoding it must have (0: the input's if it holds it).
struct Container {
  std::string ext;
  int format = 0;
  int encoding = 0;
};

// Every type libsndfile writes, by the extension it gives, and the usual other spellings.
const std::vector<Container>& Containers() {
  // Built once on first use and never changed, so pointers to its elements stay valid. The entries
  // written out here come first and lookups take the first match, so they win over any libsndfile
  // entry with the same extension.
  static const std::vector<Container> all = [] {
    std::vector<Container> c = {{"aif", SF_FORMAT_AIFF, 0}, {"ogg", SF_FORMAT_OGG, 0},
                                {"oga", SF_FORMAT_OGG, 0},  {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
                                {"bwf", SF_FORMAT_WAV, 0},  {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III}};
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(int));
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO info{};
      // The field serves both ways: the index goes in, and libsndfile replaces it with the
      // format's code.
      info.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) != 0 || info.extension == nullptr) continue;
      if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) continue;  // "mp3" above, with its encoding
      c.push_back({info.extension, info.format & SF_FORMAT_TYPEMASK, 0});
    }
    return c;
  }();
  return all;
}

std::string ContainerNames() {
  std::vector<std::string> exts;
  for (const auto& c : Containers()) exts.push_back(c.ext);
  std::sort(exts.begin(), exts.end());
  // unique removes only neighbouring duplicates, hence the sort before it.
  exts.erase(std::unique(exts.begin(), exts.end()), exts.end());
  std::string names;
  for (const auto& e : exts) names += (names.empty() ? "" : ", ") + e;
  return names;
}

constexpr NamedFormat kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},       {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},      {"vorbis", SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OPUS},    {"mp3", SF_FORMAT_MPEG_LAYER_III},
};

// The fallback when a container cannot hold the input's encoding: a float WAV written as FLAC
// becomes 24-bit PCM.
int UsualEncoding(int container) {
  switch (container) {
    case SF_FORMAT_OGG:
      return SF_FORMAT_VORBIS;
    case SF_FORMAT_MPEG:
      return SF_FORMAT_MPEG_LAYER_III;
    case SF_FORMAT_FLAC:
      return SF_FORMAT_PCM_24;
    default:
      return SF_FORMAT_PCM_24;
  }
}

// Asks whether container and encoding go together at all, using 48 kHz stereo, which Opus and MP3
// both accept. The real rate and channel count are checked by CheckFormat when the file is
// created.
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
  // The container comes from `type` if given, else from the path's extension, else from the input.
  // The encoding comes from `encoding` if given, else from what the extension demands, else from
  // the input if the container holds it, else from UsualEncoding. So 16-bit WAV input keeps pcm16
  // in "a.flac", but becomes Vorbis in "a.ogg" and Opus in "a.opus".
  int container = inputFormat & SF_FORMAT_TYPEMASK;
  int required = 0;
  auto find = [](const std::string& name) -> const Container* {
    const std::string n = Lower(name);
    for (const auto& c : Containers())
      if (c.ext == n) return &c;
    return nullptr;
  };
  if (!type.empty()) {
    const Container* c = find(type);
    if (c == nullptr)
      return base::Fail(
          base::Errorf("file type %q: %w (libsndfile writes %s)", type, ErrUnknownFormat, ContainerNames()));
    container = c->format;
    required = c->encoding;
  } else if (auto dot = outputPath.find_last_of('.');
             dot != std::string::npos && outputPath.find('/', dot) == std::string::npos) {
    // A dot counts only after the last slash: "out.d/take" has no extension and keeps the input's
    // container. "take." has an empty one, which is looked up like any other and refused if
    // unknown.
    const std::string ext = outputPath.substr(dot + 1);
    const Container* c = find(ext);
    if (c == nullptr)
      return base::Fail(
          base::Errorf("output %q: %w: no .%s files can be written (libsndfile writes %s; or give -t TYPE)", outputPath,
                       ErrUnknownFormat, ext, ContainerNames()));
    container = c->format;
    required = c->encoding;
  }
  int sub = inputFormat & SF_FORMAT_SUBMASK;
  if (!encoding.empty()) {
    const std::string e = Lower(encoding);
    auto it =
        std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const NamedFormat& f) { return e == f.name; });
    if (it == std::end(kEncodings))
      return base::Fail(base::Errorf("encoding %q: %w (known: pcm16, pcm24, pcm32, float, double, vorbis, opus, mp3)",
                                     encoding, ErrUnknownFormat));
    sub = it->value;
    // An encoding the user named is never silently replaced; if the container cannot hold it, that
    // is an error.
    if (!Holds(container | sub))
      return base::Fail(base::Errorf("encoding %q: %s files cannot hold it", encoding,
                                     DescribeFormat(container | UsualEncoding(container))));
  } else if (required != 0) {
    sub = required;
  } else if (!Holds(container | sub)) {
    sub = UsualEncoding(container);
  }
  // Only type and sub-format are combined, so the input's explicit byte order, if any, is not
  // carried over.
  return container | sub;
}

std::string DescribeFormat(int format) {
  SF_FORMAT_INFO major{};
  major.format = format & SF_FORMAT_TYPEMASK;
  SF_FORMAT_INFO minor{};
  minor.format = format & SF_FORMAT_SUBMASK;
  // This command returns 0 on success, unlike the metadata commands above, which return SF_TRUE.
  // The halves are looked up separately, so an unknown encoding still leaves the file type named.
  const bool haveMajor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof(major)) == 0;
  const bool haveMinor = sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof(minor)) == 0;
  return base::Sprintf("%s, %s", haveMajor ? major.name : "unknown type", haveMinor ? minor.name : "unknown encoding");
}

}  // namespace quelbrand_batch
