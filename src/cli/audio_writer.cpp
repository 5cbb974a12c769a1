/*
 * Writes mono 16-bit samples to an open descriptor, either as a WAV stream built by hand or
 * through libsndfile, which reaches the descriptor by callbacks into the same AudioWriter. The
 * order of calls is Open, Put for the samples, EndSong after a song, then Close. Put holds back
 * the latest samples in a ring so that EndSong can fade them, and Emit passes on what leaves the
 * ring. The first failure is latched in failed_ and stops later writes.
 */
#include "cli/audio_writer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "cli/id3_tag.h"
#include "cli/output_file.h"

namespace pellidor::cli {
namespace {

struct FormatInfo {
  AudioFormat format;
  const char* extension;
  const char* title;
  int sndfile;
};
constexpr FormatInfo kFormats[] = {
    {AudioFormat::Wav, "wav", "WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {AudioFormat::Flac, "flac", "FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {AudioFormat::Vorbis, "ogg", "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {AudioFormat::Opus, "opus", "Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {AudioFormat::Mp3, "mp3", "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

// The enumerator's value is the index, so the rows of kFormats must stand in the order of
// AudioFormat.
const FormatInfo& Info(AudioFormat f) { return kFormats[static_cast<int>(f)]; }

// Writes the low byte first whatever the host's byte order: 44100 (0xAC44) in 4 bytes becomes 44
// AC 00 00.
void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Takes the name with or without one leading dot and in either case, so ".OGG" and "ogg" both
// match. An unknown name leaves *format untouched.
bool FormatFromName(std::string name, AudioFormat* format) {
  if (!name.empty() && name[0] == '.') name.erase(0, 1);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const FormatInfo& f : kFormats)
    if (name == f.extension) {
      *format = f.format;
      return true;
    }
  return false;
}

bool FormatFromPath(const std::string& path, AudioFormat* format) {
  const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "songs.v1/tune" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return FormatFromName(path.substr(dot + 1), format);
}

const char* FormatExtension(AudioFormat format) { return Info(format).extension; }
const char* FormatTitle(AudioFormat format) { return Info(format).title; }

// An empty string means that the format can be written at this rate.
std::string FormatProblem(AudioFormat format, int32_t rate) {
  const std::string title = FormatTitle(format);
  if (format == AudioFormat::Opus && rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000)
    return "Opus takes a rate of 8000, 12000, 16000, 24000 or 48000 Hz, not " + std::to_string(rate);
  if (format == AudioFormat::Mp3) {
    static constexpr int32_t kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates))
      return "MP3 takes a rate of 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not " +
             std::to_string(rate);
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = Info(format).sndfile;
  if (!sf_format_check(&info)) return "this system's libsndfile cannot write " + title + " files";
  return {};
}

// Quality 5 gives 66 kbit/s, which Open turns into (66 - 6) / 250 = 0.24 on libsndfile's scale.
int32_t OpusKbps(int32_t quality) { return 16 + 10 * quality; }

namespace {

// The user pointer is the writer that Open handed to sf_open_virtual, so an AudioWriter must not
// move while file_ is open.
AudioWriter* Self(void* user) { return static_cast<AudioWriter*>(user); }
sf_count_t VirtualLength(void* user) { return Self(user)->Length(); }
sf_count_t VirtualSeek(sf_count_t offset, int whence, void* user) { return Self(user)->Seek(offset, whence); }
sf_count_t VirtualRead(void* bytes, sf_count_t count, void* user) { return Self(user)->Read(bytes, count); }
sf_count_t VirtualWrite(const void* bytes, sf_count_t count, void* user) { return Self(user)->Write(bytes, count); }
sf_count_t VirtualTell(void* user) { return Self(user)->Tell(); }

}  // namespace

AudioWriter::~AudioWriter() {
  // Reached with file_ set only when Close was not called. sf_close may still write through the
  // callbacks, so the descriptor has to be open until then.
  if (file_) sf_close(file_);
}

// Positions are counted from base_, the end of the tag written ahead of the encoder's data. With a
// 100-byte tag, SEEK_SET to 0 goes to byte 100 of the file and returns 0. The other origins are
// relative already, so only SEEK_SET is shifted.
int64_t AudioWriter::Seek(int64_t offset, int whence) {
  const off_t at = ::lseek(fd_, static_cast<off_t>(whence == SEEK_SET ? offset + base_ : offset), whence);
  return at < 0 ? -1 : at - base_;
}

int64_t AudioWriter::Tell() { return Seek(0, SEEK_CUR); }

int64_t AudioWriter::Length() {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? st.st_size - base_ : -1;
}

int64_t AudioWriter::Read(void* bytes, int64_t count) {
  const ssize_t n = ::read(fd_, bytes, static_cast<size_t>(count));
  return n < 0 ? 0 : n;
}

int64_t AudioWriter::Write(const void* bytes, int64_t count) {
  // All or nothing: a partial write is reported as 0, which libsndfile takes as an error.
  return Raw(bytes, static_cast<size_t>(count)) ? count : 0;
}

bool AudioWriter::Raw(const void* bytes, size_t size) {
  if (failed_) return false;
  // Cleared so that an old value is not reported as the cause; a failure that sets no errno
  // becomes EIO.
  errno = 0;
  if (WriteAll(fd_, bytes, size)) return true;
  failed_ = true;
  errno_ = errno ? errno : EIO;
  return false;
}

void AudioWriter::SetError(std::string* error) const {
  *error = std::string("cannot write the file") + (errno_ ? std::string(" (") + std::strerror(errno_) + ")" : "");
}

bool AudioWriter::Open(int fd, bool stream, AudioFormat format, int32_t rate, const AudioTags& tags, int32_t quality,
                       int32_t fadeSamples, std::string* error) {
  fd_ = fd;
  rate_ = rate;
  format_ = format;
  tags_ = tags;
  // The ring's size is the length of the fade. At 0 nothing is held back and Put goes straight to
  // Emit.
  ring_.assign(static_cast<size_t>(fadeSamples > 0 ? fadeSamples : 0), 0);
  if (stream) {
    uint8_t header[44];
    StreamHeader(0xFFFFFFFFu, header);  // sizes unknown until the end
    if (!Raw(header, sizeof header)) SetError(error);
    // file_ stays null for a stream; Emit and Close tell the two ways of writing apart by that.
    return !failed_;
  }
  // MP3's tags are ours: LAME writes a version 2 tag only for texts too long for version 1, and takes
  // its texts as Latin-1.
  if (format == AudioFormat::Mp3) {
    const std::vector<uint8_t> tag = Id3v2Tag(tags.title, tags.artist, tags.comment);
    if (!Raw(tag.data(), tag.size())) {
      SetError(error);
      return false;
    }
    // From here on libsndfile's position 0 lies behind the tag, so its rewriting of a header
    // cannot overwrite the tag.
    base_ = static_cast<int64_t>(tag.size());
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = Info(format).sndfile;
  SF_VIRTUAL_IO io{VirtualLength, VirtualSeek, VirtualRead, VirtualWrite, VirtualTell};
  file_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
  if (!file_) {
    // When a callback failed, the system's error is the real cause and is reported in place of
    // libsndfile's.
    if (failed_) {
      SetError(error);
    } else {
      *error = std::string("cannot write ") + FormatTitle(format) + ": " + sf_strerror(nullptr);
    }
    return false;
  }
  if (format == AudioFormat::Vorbis || format == AudioFormat::Opus || format == AudioFormat::Mp3) {
    if (format == AudioFormat::Mp3) {
      int mode = SF_BITRATE_MODE_VARIABLE;
      sf_command(file_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    // libsndfile's Opus rate is about 6 + 250 x q kbit/s per channel, far more than a mono song needs.
    double q = format == AudioFormat::Opus ? (OpusKbps(quality) - 6) / 250.0 : quality / 10.0;
    sf_command(file_, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q);
  }
  // Tags go before the first samples: some formats write them in their header. WAV stays the plain
  // 44-byte-header file it has always been (a LIST chunk would sit before its data).
  if (format == AudioFormat::Wav || format == AudioFormat::Mp3) return true;
  if (!tags.title.empty()) sf_set_string(file_, SF_STR_TITLE, tags.title.c_str());
  if (!tags.artist.empty()) sf_set_string(file_, SF_STR_ARTIST, tags.artist.c_str());
  if (!tags.comment.empty()) sf_set_string(file_, SF_STR_COMMENT, tags.comment.c_str());
  return true;
}

// Output lags behind input by up to the ring's size. A ring of 4 that holds 3 samples and is given
// 5 takes 1 to become full, then emits its 4 and stores the other 4.
bool AudioWriter::Put(const int16_t* s, size_t n) {
  const size_t size = ring_.size();
  if (size == 0) return Emit(s, n);
  while (n > 0 && !failed_) {
    if (count_ < size) {
      // Filling: copy into the free part, in up to two pieces.
      const size_t tail = (head_ + count_) % size;
      const size_t k = std::min({n, size - count_, size - tail});
      std::copy_n(s, k, &ring_[tail]);
      count_ += k;
      s += k;
      n -= k;
      continue;
    }
    // Full: the oldest samples leave (one contiguous piece), the new ones take their place.
    const size_t k = std::min(n, size - head_);
    // Emitting comes before the copy, which overwrites these samples. With size 4, head_ 3 and 2
    // new samples, k is 1; head_ wraps to 0 and the next round handles the second.
    Emit(&ring_[head_], k);
    std::copy_n(s, k, &ring_[head_]);
    head_ = (head_ + k) % size;
    s += k;
    n -= k;
  }
  return !failed_;
}

// Fades what the ring holds in a straight line and leaves it empty for the next song. Four held
// samples of 1000 become 1000, 750, 500 and 250. A song shorter than the ring fades over its whole
// length. Close does not empty the ring, so this has to come first.
bool AudioWriter::EndSong() {
  const size_t n = count_, size = ring_.size();
  for (size_t i = 0; i < n; ++i) {
    int16_t& s = ring_[(head_ + i) % size];
    s = static_cast<int16_t>(static_cast<int64_t>(s) * static_cast<int64_t>(n - i) / static_cast<int64_t>(n));
  }
  // From head_ to the ring's end, then the wrapped rest from index 0, which keeps the samples in
  // order.
  const size_t first = std::min(n, size - head_);
  if (n) Emit(&ring_[head_], first);
  if (n > first) Emit(&ring_[0], n - first);
  head_ = count_ = 0;
  return !failed_;
}

bool AudioWriter::Close(std::string* error) {
  if (file_) {
    // Closing can still write encoded data and headers, so its failure counts as a failed write.
    const bool closed = sf_close(file_) == 0;
    file_ = nullptr;
    if (!closed && !failed_) {
      failed_ = true;
      errno_ = EIO;
    }
    // The version 1 tag must be the file's last bytes, so it follows sf_close, and the seek is
    // needed because closing may leave the position elsewhere.
    if (format_ == AudioFormat::Mp3 && !failed_ && Seek(0, SEEK_END) >= 0) {
      const std::vector<uint8_t> tag = Id3v1Tag(tags_.title, tags_.artist, tags_.comment);
      Raw(tag.data(), tag.size());
    }
  } else if (fd_ >= 0 && !failed_ && dataBytes_ <= 0xFFFFFFFFu - 36 && ::lseek(fd_, 0, SEEK_SET) == 0) {
    // Replaces the unknown sizes with the real ones. A pipe cannot seek and keeps the first header
    // without an error, as does a stream whose data size plus 36 would not fit in 32 bits.
    uint8_t header[44];
    StreamHeader(static_cast<uint32_t>(dataBytes_), header);
    Raw(header, sizeof header);
  }
  // The descriptor is only forgotten, not closed; that remains the caller's task.
  fd_ = -1;
  if (failed_) SetError(error);
  return !failed_;
}

bool AudioWriter::Emit(const int16_t* s, size_t n) {
  if (failed_) return false;
  if (file_) {
    // A callback may have latched the real errno during this call, so EIO is set only when none
    // did.
    if (sf_write_short(file_, s, static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n) && !failed_) {
      failed_ = true;
      errno_ = EIO;
    }
    return !failed_;
  }
  uint8_t bytes[8192];
  while (n && !failed_) {
    // One pass converts at most 4096 samples, two bytes each.
    const size_t k = std::min(n, sizeof bytes / 2);
    for (size_t i = 0; i < k; ++i) PutLe(bytes + 2 * i, static_cast<uint16_t>(s[i]), 2);
    Raw(bytes, 2 * k);
    dataBytes_ += 2 * k;
    s += k;
    n -= k;
  }
  return !failed_;
}

void AudioWriter::StreamHeader(uint32_t dataBytes, uint8_t* h) const {
  std::copy_n("RIFF", 4, h);
  // This size counts what follows its own field: the 36 remaining header bytes and the data, so
  // 1000 data bytes give 1036. The mark for an unknown size is kept as it is, since adding 36
  // would wrap it to 35.
  PutLe(h + 4, dataBytes == 0xFFFFFFFFu ? dataBytes : 36 + dataBytes, 4);
  std::copy_n("WAVEfmt ", 8, h + 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);  // PCM
  PutLe(h + 22, 1, 2);  // mono
  PutLe(h + 24, static_cast<uint32_t>(rate_), 4);
  // Bytes per second, at two bytes a sample: 88200 for a rate of 44100.
  PutLe(h + 28, static_cast<uint32_t>(rate_) * 2, 4);
  PutLe(h + 32, 2, 2);
  PutLe(h + 34, 16, 2);
  std::copy_n("data", 4, h + 36);
  PutLe(h + 40, dataBytes, 4);
}

}  // namespace pellidor::cli
