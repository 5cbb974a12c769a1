// The three built-in sample files, reached through a replaceable provider.
#pragma once
#include <cstdint>

namespace pellidor {

struct Song;

// Finds the bytes of built-in sample file number (107-109); 0 when found, else nonzero.
// The bytes must stay valid until the caller has copied them.
using BuiltInSampleProvider = int (*)(void* context, int number, const uint8_t** data, int32_t* size);

// Replaces the provider (process-wide); a null provider restores the embedded files.
void SetBuiltInSampleProvider(BuiltInSampleProvider provider, void* context);
// The default provider: the files compiled into the library.
int EmbeddedSampleProvider(void* context, int number, const uint8_t** data, int32_t* size);

// Attaches the built-in sample file the name picks (PickBuiltInSample) to the song, when the
// provider has it and it has the sample-file form.
void LoadBuiltInSample(const char* name, Song* song);

struct EmbeddedSample {
  int number;
  const uint8_t* data;
  int32_t size;
};
extern const EmbeddedSample kEmbeddedSamples[3];

}  // namespace pellidor
