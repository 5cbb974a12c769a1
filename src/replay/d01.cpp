// D01: the version-2 operations on channels 0-8, and a sampled channel 9 that is read like the
// others but writes no register: its untied pitched notes start the sample descriptor that the
// last instrument command names.
#include "replay/variants.h"
#include "replay/version2.h"
#include "replay/version34.h"

namespace pellidor {
namespace {

constexpr int kChannels = 10;
constexpr int kSampledChannel = 9;

// A rest starts nothing: noteMode still holds the last note word's mode, which would otherwise
// restart that note's sample. A descriptor that does not lie inside the song image silences the voice.
void StartEventD01(const OplPort* port, PlayerState* s, int c) {
  if (c != kSampledChannel) return StartEventVersion2(port, s, c);
  ChannelState& ch = s->channels[c];
  ch.rowsLeft = static_cast<int16_t>(ch.eventWord & 0xFFF);
  if (ch.eventWord >= 0x6000 || ch.noteMode != 0) return;
  const uint32_t at = HeaderWord(s, kSampleTableAt) + 8u * ch.instrument;
  if (!Inside(s, at, 8)) return TriggerSample(port, nullptr, nullptr, 0);
  TriggerSample(port, s->songData + at, s->sampleData, static_cast<int32_t>(s->sampleSize));
}

void UpdateChannelD01(const OplPort* port, PlayerState* s, int c, int r) {
  if (c != kSampledChannel) UpdateChannelVersion2(port, s, c, r);
}

constexpr FamilyTick kD01 = {kChannels, false, kOrderRulesVersion2, StartEventD01, UpdateChannelD01};

}  // namespace

void InitD01(const OplPort* port, PlayerState* s, const uint8_t* songData, uint32_t songSize,
             const uint8_t* sampleData, uint32_t sampleSize) {
  InitFamily(port, s, songData, songSize, kChannels);
  s->oldLayout = 0;  // D01 reads the new header's table words whatever the file's first byte
  s->pulseTable = HeaderWord(s, kNewLayoutWords.pulses);
  s->sampleData = sampleData;
  s->sampleSize = sampleData ? sampleSize : 0;
}

int StartSubsongD01(const OplPort* port, PlayerState* s, int32_t subsong) {
  return StartSubsongFamily(port, s, subsong, kChannels);
}

int TickD01(const OplPort* port, PlayerState* s) { return TickFamily(port, s, kD01); }

}  // namespace pellidor
