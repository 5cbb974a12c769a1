/*
 * Turns a sample name into a number, asks the current provider for its bytes and hands the
 * resulting image to the song. The provider and its context are shared by all songs; the embedded
 * table serves until another is set.
 */
#include "sample/builtin.h"

#include "sample/sample_file.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

BuiltInSampleProvider gProvider = EmbeddedSampleProvider;
void* gContext = nullptr;

}  // namespace

void SetBuiltInSampleProvider(BuiltInSampleProvider provider, void* context) {
  gProvider = provider ? provider : EmbeddedSampleProvider;
  // Falling back to the embedded provider drops the context too.
  gContext = provider ? context : nullptr;
}

int EmbeddedSampleProvider(void*, int number, const uint8_t** data, int32_t* size) {
  for (const EmbeddedSample& e : kEmbeddedSamples) {
    if (e.number != number) continue;
    *data = e.data;
    *size = e.size;
    return 0;
  }
  return 1;
}

void LoadBuiltInSample(const char* name, Song* song) {
  const int number = PickBuiltInSample(name);
  if (number == kNoBuiltInSample) return;
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (gProvider(gContext, number, &data, &size) != 0) return;
  AcceptSampleImage(CreateImageFromMemory(data, size), song);
}

}  // namespace pellidor
