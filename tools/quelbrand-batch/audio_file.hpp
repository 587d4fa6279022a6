// Reading and writing sound files through libsndfile, a block of frames at a time.
//
// Samples travel as planar single-precision channels, the form the plug-in's buses take.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace quelbrand_batch {

inline const base::Error ErrUnsupportedChannels = base::Error::New("unsupported channel count");
inline const base::Error ErrUnknownFormat = base::Error::New("unknown file format");
inline const base::Error ErrNotSound = base::Error::New("not a sound file libsndfile can read");

// Channels a file may have: location recorders write up to 16, some up to 32.
inline constexpr int kMaxChannels = 64;

// Held while writing to stderr from any thread (file probing silences it briefly).
std::mutex& StderrLock();

// What a file holds: rate, channels, length and its libsndfile format word
// (container | encoding).
struct AudioInfo {
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
  int format = 0;
};

// What archives keep beside the samples and a copy must keep too: the Broadcast WAV
// description (`bext`), the iXML chunk and the cue markers, each as libsndfile gives them
// (opaque bytes; empty when the file has none).
struct AudioMetadata {
  std::vector<unsigned char> bext;  // libsndfile's broadcast-info structure
  std::string ixml;
  std::vector<unsigned char> cues;  // libsndfile's cue structure
  bool Empty() const noexcept { return bext.empty() && ixml.empty() && cues.empty(); }
};

// Planar block: channel c holds data[c][0 .. frames-1].
struct Block {
  std::vector<std::vector<float>> data;
  int64_t frames = 0;

  void Resize(int channels, int64_t capacity);
};

// A headerless input: its rate, channels and sample encoding, as the user gives them.
struct RawFormat {
  int sampleRate = 0;
  int channels = 0;
  std::string encoding;  // pcm16, pcm24, pcm32, float, double (little-endian)
  bool Given() const noexcept { return sampleRate > 0 || channels > 0 || !encoding.empty(); }
};

class AudioReader {
 public:
  AudioReader();
  ~AudioReader();
  AudioReader(AudioReader&&) noexcept;
  AudioReader& operator=(AudioReader&&) noexcept;

  // Any thread. The library's own complaints on stderr are kept off the terminal. "-" is
  // standard input, copied first into an unnamed temporary file so that every type
  // libsndfile reads can be read, and read more than once, from a pipe. With `raw` given,
  // the input is taken as headerless samples.
  static base::Result<AudioReader> Open(const std::string& path, const RawFormat& raw = {});

  const AudioInfo& Info() const noexcept { return info_; }
  const AudioMetadata& Metadata() const noexcept { return metadata_; }
  // Frames the file's header promises: more than Info().frames when the file was cut
  // short (libsndfile reads what is there and notes the difference in its log).
  int64_t PromisedFrames() const noexcept { return promised_; }
  // Fills up to `capacity` frames of `block` (sized beforehand); 0 frames at the end.
  base::Status Read(Block& block, int64_t capacity);
  base::Status Rewind();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  AudioInfo info_;
  AudioMetadata metadata_;
  int64_t promised_ = 0;
};

struct WriterOptions {
  const AudioMetadata* metadata = nullptr;  // copied into the file where its type holds it
  bool dither = false;                      // TPDF dither for 16-bit PCM
  uint64_t ditherSeed = 1;                  // the same seed gives the same output
  bool finiteOnly = false;                  // NaN and infinities written as 0 (and counted)
};

class AudioWriter {
 public:
  AudioWriter();
  ~AudioWriter();
  AudioWriter(AudioWriter&&) noexcept;
  AudioWriter& operator=(AudioWriter&&) noexcept;

  // Creates (or replaces) `path`; samples beyond full scale are clipped, not wrapped.
  static base::Result<AudioWriter> Create(const std::string& path, const AudioInfo& info,
                                          const WriterOptions& options = {});
  // The same into an open descriptor (left open on close); `name` is for messages.
  static base::Result<AudioWriter> CreateOnFd(int fd, const std::string& name, const AudioInfo& info,
                                              const WriterOptions& options = {});

  base::Status Write(const Block& block);
  // n frames from one pointer per channel.
  base::Status Write(const float* const* channels, int64_t n);
  // Flushes and closes; reports a failed final write.
  base::Status Close();

  // Samples written beyond full scale into an integer encoding (clipped), and non-finite
  // samples (written as 0 with finiteOnly).
  int64_t Clipped() const noexcept;
  int64_t NonFinite() const noexcept;
  // Whether the metadata given could be stored in this file type.
  bool MetadataKept() const noexcept;

  struct Impl;  // libsndfile's handle and the conversion state

 private:
  std::unique_ptr<Impl> impl_;
  AudioInfo info_;
};

// The output format: the container named by `type` ("wav", "flac", "aiff", "ogg"), else
// the one the output's extension names, else the input's; the encoding named by
// `encoding` ("pcm16", "pcm24", "pcm32", "float", "double", "vorbis"), else the input's
// when the container can hold it, else the container's usual one.
base::Result<int> ChooseOutputFormat(int inputFormat, const std::string& outputPath, const std::string& type,
                                     const std::string& encoding);

// Short description such as "WAV, 24-bit PCM".
std::string DescribeFormat(int format);

}  // namespace quelbrand_batch
