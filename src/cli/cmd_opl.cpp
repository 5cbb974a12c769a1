// The opl subcommand: an OPL script through the emulator into a raw 16-bit little-endian file.
#include "cli/cmd_opl.h"

#include <cstdint>
#include <cstdio>

#include "opl/opl_script.h"
#include "opl/ym3812.h"
#include "base/hooks.h"

namespace pellidor::cli {
namespace {

struct FileSink {
  std::FILE* file;
  bool failed;
};

void WriteSamples(void* context, const int16_t* data, int32_t count) {
  auto* sink = static_cast<FileSink*>(context);
  if (sink->failed) return;
  uint8_t bytes[2048];
  while (count > 0) {
    const int32_t n = count < 1024 ? count : 1024;
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t v = static_cast<uint16_t>(data[i]);
      bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes, 1, static_cast<size_t>(2 * n), sink->file) != static_cast<size_t>(2 * n)) {
      sink->failed = true;
      return;
    }
    data += n;
    count -= n;
  }
}

}  // namespace

int RunOplCommand(const std::string& scriptPath, const std::string& outPath, int rate) {
  if (rate < kYm3812MinRate || rate > kYm3812MaxRate) {
    std::fprintf(stderr, "pellidor opl: rate %d Hz is outside %d..%d\n", rate, kYm3812MinRate, kYm3812MaxRate);
    return 64;
  }
  ModuleImage* image = LoadImageFromFile(scriptPath.c_str());
  if (!image) {
    // An empty script is valid and renders nothing; any other failure is a read error.
    std::FILE* probe = std::fopen(scriptPath.c_str(), "rb");
    const bool empty = probe && std::fgetc(probe) == EOF && !std::ferror(probe);
    if (probe) std::fclose(probe);
    std::FILE* out = empty ? std::fopen(outPath.c_str(), "wb") : nullptr;
    if (out && std::fclose(out) == 0) return 0;
    std::fprintf(stderr, "pellidor opl: cannot %s %s\n", empty ? "write" : "read", empty ? outPath.c_str() : scriptPath.c_str());
    return 1;
  }
  const char* text = reinterpret_cast<const char*>(image->data);
  int32_t badLine = 0;
  if (CheckOplScript(text, image->size, &badLine) != OplScriptOk) {
    std::fprintf(stderr, "pellidor opl: %s:%d: not an OPL script command\n", scriptPath.c_str(), badLine);
    ReleaseImage(image);
    return 2;
  }
  std::FILE* file = std::fopen(outPath.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "pellidor opl: cannot write %s\n", outPath.c_str());
    ReleaseImage(image);
    return 1;
  }
  FileSink sink{file, false};
  const int result = RenderOplScript(text, image->size, rate, OplSampleSink{&sink, WriteSamples}, &badLine);
  ReleaseImage(image);
  const bool closed = std::fclose(file) == 0;
  if (result == OplScriptNoMemory) {
    std::fprintf(stderr, "pellidor opl: out of memory\n");
    return 1;
  }
  if (sink.failed || !closed) {
    std::fprintf(stderr, "pellidor opl: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace pellidor::cli
