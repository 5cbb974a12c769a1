// A snapshot is the chip record up to its per-run scratch, with the write queue packed to its waiting
// writes and the resampler's history in place of its buffer pointers.
#include "opl/ym3812_snapshot.h"

#include <cstddef>

#include "base/hooks.h"
#include "opl/ym3812_state.h"
#include "opl/ym3812_voices.h"

namespace pellidor {
namespace {

using opl::PendingWrite;

constexpr int32_t kHead = static_cast<int32_t>(offsetof(Ym3812, queue));
constexpr int32_t kTailFrom = static_cast<int32_t>(offsetof(Ym3812, queue) + sizeof(Ym3812::queue));
constexpr int32_t kTail = static_cast<int32_t>(offsetof(Ym3812, mix)) - kTailFrom;
constexpr int32_t kWrite = static_cast<int32_t>(sizeof(PendingWrite));

}  // namespace

int32_t Ym3812SnapshotCapacity(const Ym3812* chip) {
  const int32_t history = chip->resampled ? (chip->resampler.taps + opl::kResamplerChunk) * 2 : 0;
  return kHead + kTail + opl::kQueueSize * kWrite + history;
}

int32_t Ym3812SaveSnapshot(const Ym3812* chip, uint8_t* out) {
  const auto* record = reinterpret_cast<const uint8_t*>(chip);
  uint8_t* at = out;
  MemCopy(at, record, kHead);
  at += kHead;
  MemCopy(at, record + kTailFrom, kTail);
  at += kTail;
  for (int32_t k = 0; k < chip->queueCount; ++k, at += kWrite)
    MemCopy(at, &chip->queue[(chip->queueHead + k) % opl::kQueueSize], kWrite);
  if (chip->resampled) {
    const int32_t bytes = chip->resampler.filled * 2;
    MemCopy(at, chip->resampler.buffer, bytes);
    at += bytes;
  }
  return static_cast<int32_t>(at - out);
}

namespace {

// Ym3812Render's loop without the outputs, the native frames made by generate.
template <void (*Generate)(Ym3812*, int16_t*, int32_t)>
void Skip(Ym3812* chip, int16_t* out, int32_t count) {
  if (chip->taps || chip->voices) return Ym3812Render(chip, out, count);
  if (!chip->resampled) return Generate(chip, out, count);
  opl::Resampler* r = &chip->resampler;
  while (count > 0) {
    int32_t input = 0;
    const int32_t outputs = opl::ResamplerPlan(r, count, &input);
    if (input > 0) Generate(chip, opl::ResamplerInputSlot(r), input);
    opl::ResamplerSkip(r, input, outputs);
    chip->outputsMade += static_cast<uint64_t>(outputs);
    count -= outputs;
  }
}

}  // namespace

void Ym3812Skip(Ym3812* chip, int16_t* out, int32_t count) { Skip<opl::GenerateNative>(chip, out, count); }

void Ym3812SkipState(Ym3812* chip, int16_t* out, int32_t count) { Skip<opl::GenerateState>(chip, out, count); }

void Ym3812RestoreSnapshot(Ym3812* chip, const uint8_t* in) {
  // What belongs to this chip rather than to its state.
  int16_t* const* taps = chip->taps;
  int16_t* coeffs = chip->resampler.coeffs;
  int16_t* buffer = chip->resampler.buffer;
  auto* record = reinterpret_cast<uint8_t*>(chip);
  MemCopy(record, in, kHead);
  in += kHead;
  MemCopy(record + kTailFrom, in, kTail);
  in += kTail;
  chip->taps = taps;
  chip->resampler.coeffs = coeffs;
  chip->resampler.buffer = buffer;
  for (int32_t k = 0; k < chip->queueCount; ++k, in += kWrite) MemCopy(&chip->queue[k], in, kWrite);
  chip->queueHead = 0;
  if (chip->resampled) MemCopy(buffer, in, chip->resampler.filled * 2);
  opl::ResyncVoices(chip);
}

}  // namespace pellidor
