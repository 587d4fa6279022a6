// Reading and writing sound files through libsndfile, a block of frames at a time.
//
// Samples travel as planar single-precision channels, the form the plug-in's buses take.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace batch {

inline const base::Error ErrUnsupportedChannels = base::Error::New("unsupported channel count");
inline const base::Error ErrUnknownFormat = base::Error::New("unknown file format");

// What a file holds: rate, channels, length and its libsndfile format word
// (container | encoding).
struct AudioInfo {
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
  int format = 0;
};

// Planar block: channel c holds data[c][0 .. frames-1].
struct Block {
  std::vector<std::vector<float>> data;
  int64_t frames = 0;

  void Resize(int channels, int64_t capacity);
};

class AudioReader {
 public:
  AudioReader();
  ~AudioReader();
  AudioReader(AudioReader&&) noexcept;
  AudioReader& operator=(AudioReader&&) noexcept;

  static base::Result<AudioReader> Open(const std::string& path);

  const AudioInfo& Info() const noexcept { return info_; }
  // Fills up to `capacity` frames of `block` (sized beforehand); 0 frames at the end.
  base::Status Read(Block& block, int64_t capacity);
  base::Status Rewind();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  AudioInfo info_;
};

class AudioWriter {
 public:
  AudioWriter();
  ~AudioWriter();
  AudioWriter(AudioWriter&&) noexcept;
  AudioWriter& operator=(AudioWriter&&) noexcept;

  // Creates (or replaces) `path`; samples beyond full scale are clipped, not wrapped.
  static base::Result<AudioWriter> Create(const std::string& path, const AudioInfo& info);

  base::Status Write(const Block& block);
  // n frames from one pointer per channel.
  base::Status Write(const float* const* channels, int64_t n);
  // Flushes and closes; reports a failed final write.
  base::Status Close();

 private:
  struct Impl;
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

}  // namespace batch
