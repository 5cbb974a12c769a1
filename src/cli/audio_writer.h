// Rendered samples into an audio file: WAV, FLAC, Ogg Vorbis, Opus or MP3 through libsndfile, or a
// streamed WAV (sizes patched at the end when the output can seek) for standard output. libsndfile
// writes through our own calls on the descriptor, so that every failed write counts, whatever the
// encoder reports. An optional fade holds the last samples of each song in a delay line until the
// song ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;  // libsndfile's SNDFILE

namespace pellidor::cli {

enum class AudioFormat { Wav, Flac, Vorbis, Opus, Mp3 };

// "wav", "flac", "ogg", "opus", "mp3" (any case, with or without the dot); false for anything else.
bool FormatFromName(std::string name, AudioFormat* format);
// The format a file name's extension names; false when it names none.
bool FormatFromPath(const std::string& path, AudioFormat* format);
const char* FormatExtension(AudioFormat format);  // "wav", ...
const char* FormatTitle(AudioFormat format);      // "WAV", "FLAC", ...
// Empty when the format can be written at rate here; else the reason, one line.
std::string FormatProblem(AudioFormat format, int32_t rate);
// Opus's target bit rate at a --quality: 16 + 10 x quality kbit/s.
int32_t OpusKbps(int32_t quality);

struct AudioTags {
  std::string title, artist, comment;
};

class AudioWriter {
 public:
  AudioWriter() = default;
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;
  ~AudioWriter();
  // Writes to fd (left open). stream: a WAV header and raw samples, for standard output. quality 0-10
  // sets the lossy formats' variable bit rate. Errors read "cannot write the file (reason)".
  bool Open(int fd, bool stream, AudioFormat format, int32_t rate, const AudioTags& tags, int32_t quality,
            int32_t fadeSamples, std::string* error);
  // False once a write has failed.
  bool Put(const int16_t* samples, size_t count);
  // Fades what the delay line holds down to silence and writes it.
  bool EndSong();
  bool Close(std::string* error);

  // For libsndfile's calls: the file as it sees it starts at base_ (after an ID3 tag).
  int64_t Seek(int64_t offset, int whence);
  int64_t Tell();
  int64_t Length();
  int64_t Read(void* bytes, int64_t count);
  int64_t Write(const void* bytes, int64_t count);

 private:
  bool Emit(const int16_t* samples, size_t count);
  bool Raw(const void* bytes, size_t size);  // a write of ours; false (and failed_) when it fails
  void StreamHeader(uint32_t dataBytes, uint8_t* header) const;
  void SetError(std::string* error) const;
  int fd_ = -1;
  sf_private_tag* file_ = nullptr;
  AudioFormat format_ = AudioFormat::Wav;
  AudioTags tags_;
  int64_t base_ = 0;
  int32_t rate_ = 0;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  int errno_ = 0;  // the first failed write's reason
  std::vector<int16_t> ring_;
  size_t head_ = 0, count_ = 0;
};

}  // namespace pellidor::cli
