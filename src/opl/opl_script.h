// OPL scripts (../shared/opl-reference/README.md): "w RR VV" writes register RR = VV (hex), "s N"
// renders N samples at the native rate (decimal), "#" starts a comment.
#pragma once
#include <cstdint>

namespace pellidor {

// Receives the rendered samples in order, in pieces of 1 to kOplSinkMost samples.
inline constexpr int32_t kOplSinkMost = 8192;
struct OplSampleSink {
  void* context;
  void (*samples)(void* context, const int16_t* data, int32_t count);
};

enum OplScriptResult : int { OplScriptOk = 0, OplScriptNoMemory = 1, OplScriptBad = 2 };

// Checks the whole script; OplScriptOk, or OplScriptBad with the 1-based line in *badLine.
int CheckOplScript(const char* text, int32_t length, int32_t* badLine);
// Native samples the script renders (sum of its "s" counts); -1 for a bad script.
int64_t OplScriptSamples(const char* text, int32_t length);
// Renders a checked script on a fresh chip at rate Hz. At a rate other than the native one, "s N"
// renders the output samples that fall into those N native samples, so writes keep their times.
int RenderOplScript(const char* text, int32_t length, int32_t rate, const OplSampleSink& sink, int32_t* badLine);

}  // namespace pellidor
