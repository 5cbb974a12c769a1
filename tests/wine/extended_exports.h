// The module's extended exports as the test host reaches them, and the renders a scenario leaves for
// compare_renders.py to check against the native command.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "check.h"
#include "scenarios.h"

namespace pellidor::wine {

struct Extended {
  int (*info)(const char* file, const char* field, char* out, int outLength);
  int (*infoW)(const wchar_t* file, const char* field, wchar_t* out, int outLength);
  void* (*open)(const char* file, int* size, int* bitsPerSample, int* channels, int* sampleRate);
  void* (*openW)(const wchar_t* file, int* size, int* bitsPerSample, int* channels, int* sampleRate);
  size_t (*getData)(void* handle, char* destination, size_t length, int* killswitch);
  int (*setTime)(void* handle, int ms);
  void (*close)(void* handle);
};
// The exports of the loaded module; false (and a failed check) when one is missing.
bool FindExtended(Checks& c, Extended* e);

// A field through the ANSI export, or "(0)" when it returns 0.
std::string InfoA(const Extended& e, const std::string& file, const char* field, int outLength = 4096);
// The same through the wide export, as UTF-8.
std::string InfoW(const Extended& e, const std::wstring& file, const char* field, int outLength = 4096);

struct Decode {
  bool opened = false;
  int size = 0, bitsPerSample = 0, channels = 0, sampleRate = 0;
  std::vector<char> bytes;
};
// Reads an open handle to its end in chunks.
void ReadToEnd(const Extended& e, void* handle, Decode* d, size_t chunk = 8192);

std::wstring WidePath(const std::string& ansi);
std::string Utf8(const std::wstring& text);

// Renders to compare: o.wav + "-" + label + ".wav", listed in o.wav + ".txt" with the index of the song
// (its --song argument), the subsong and the start in ms.
void AddRender(const Options& o, Checks& c, const std::string& label, const std::vector<char>& bytes, int rate,
               int song, int subsong, int startMs);

}  // namespace pellidor::wine
