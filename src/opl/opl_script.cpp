// OPL script parser and renderer.
#include "opl/opl_script.h"

#include "opl/resampler.h"
#include "opl/ym3812.h"
#include "base/hooks.h"

namespace pellidor {
namespace {

// One parsed line: reg and value are set for 'w', count for 's', and whatever the line does not
// use stays zero.
struct Command {
  char kind;  // 'w', 's', or 0 for an empty line
  uint8_t reg, value;
  int64_t count;
};

// Newline is absent because ForEachCommand has already split on it; '\r' is included so that CRLF
// text parses.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Next token in [*pos, end): its start and length (0 at the end of the line).
int32_t NextToken(const char* line, int32_t end, int32_t* pos, int32_t* start) {
  while (*pos < end && IsSpace(line[*pos])) ++*pos;
  *start = *pos;
  while (*pos < end && !IsSpace(line[*pos])) ++*pos;
  return *pos - *start;
}

// Two digits at most keep v within 255, so the cast loses nothing: "BD" gives 11 * 16 + 13 = 189.
// A "0x" prefix fails, since x is no hex digit.
bool ParseHexByte(const char* s, int32_t n, uint8_t* out) {
  if (n < 1 || n > 2) return false;
  int v = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int d = HexDigit(s[i]);
    if (d < 0) return false;
    v = v * 16 + d;
  }
  *out = static_cast<uint8_t>(v);
  return true;
}

// Ten digits at most bound the count to 9999999999, which needs 64 bits but cannot overflow them.
// Signs are rejected.
bool ParseCount(const char* s, int32_t n, int64_t* out) {
  if (n < 1 || n > 10) return false;
  int64_t v = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// Parses one line (without its newline); false when it is malformed.
bool ParseLine(const char* line, int32_t length, Command* cmd) {
  // The comment is cut off before tokenising, so '#' may touch a token: "s 10#x" reads as "s 10".
  int32_t end = 0;
  while (end < length && line[end] != '#') ++end;
  *cmd = Command{};
  int32_t pos = 0, start = 0;
  int32_t n = NextToken(line, end, &pos, &start);
  // A blank or comment-only line is valid and keeps kind 0, which ForEachCommand skips.
  if (n == 0) return true;
  if (n != 1 || (line[start] != 'w' && line[start] != 's')) return false;
  cmd->kind = line[start];
  int32_t a = 0, b = 0;
  const int32_t na = NextToken(line, end, &pos, &a);
  if (cmd->kind == 'w') {
    const int32_t nb = NextToken(line, end, &pos, &b);
    // A missing operand arrives with length 0, which ParseHexByte refuses, so it needs no test of
    // its own.
    if (!ParseHexByte(line + a, na, &cmd->reg) || !ParseHexByte(line + b, nb, &cmd->value)) return false;
  } else if (!ParseCount(line + a, na, &cmd->count)) {
    return false;
  }
  // Anything left over makes the line malformed, as in "s 100 5".
  int32_t extra = 0;
  return NextToken(line, end, &pos, &extra) == 0;
}

// The common lines, "w RR VV" and "s N" (up to 9 digits) followed by a newline or the end: their
// length, or 0 for any other line (ParseLine takes those).
int32_t ParsePlainLine(const char* line, int32_t left, Command* cmd) {
  if (left >= 7 && line[0] == 'w' && line[1] == ' ' && line[4] == ' ') {
    const int a = HexDigit(line[2]), b = HexDigit(line[3]), c = HexDigit(line[5]), d = HexDigit(line[6]);
    if ((a | b | c | d) < 0 || (left > 7 && line[7] != '\n')) return 0;
    *cmd = Command{'w', static_cast<uint8_t>(a * 16 + b), static_cast<uint8_t>(c * 16 + d), 0};
    return 7;
  }
  if (left >= 3 && line[0] == 's' && line[1] == ' ') {
    int64_t v = 0;
    int32_t i = 2;
    for (; i < left && i < 11 && line[i] >= '0' && line[i] <= '9'; ++i) v = v * 10 + (line[i] - '0');
    if (i == 2 || (i < left && line[i] != '\n')) return 0;
    *cmd = Command{'s', 0, 0, v};
    return i;
  }
  return 0;
}

// Calls visit(command) for every line; stops at the first bad line and returns its number, else 0.
template <typename Visit>
int32_t ForEachCommand(const char* text, int32_t length, Visit visit) {
  int32_t lineStart = 0, lineNumber = 1;
  while (lineStart < length) {
    Command cmd;
    if (const int32_t plain = ParsePlainLine(text + lineStart, length - lineStart, &cmd)) {
      if (!visit(cmd)) return lineNumber;
      lineStart += plain + 1;
      ++lineNumber;
      continue;
    }
    int32_t lineEnd = lineStart;
    while (lineEnd < length && text[lineEnd] != '\n') ++lineEnd;
    if (!ParseLine(text + lineStart, lineEnd - lineStart, &cmd)) return lineNumber;
    if (cmd.kind && !visit(cmd)) return lineNumber;
    lineStart = lineEnd + 1;
    ++lineNumber;
  }
  return 0;
}

}  // namespace

// Runs the parser with a visitor that accepts everything, so syntax alone decides; *badLine
// becomes 0 for a good script.
int CheckOplScript(const char* text, int32_t length, int32_t* badLine) {
  const int32_t bad = ForEachCommand(text, length, [](const Command&) { return true; });
  if (badLine) *badLine = bad;
  return bad ? OplScriptBad : OplScriptOk;
}

int64_t OplScriptSamples(const char* text, int32_t length) {
  int64_t total = 0;
  const int32_t bad = ForEachCommand(text, length, [&](const Command& c) {
    if (c.kind == 's') total += c.count;
    return true;
  });
  // A sum gathered before a bad line is discarded.
  return bad ? -1 : total;
}

namespace {

// A script's times are native samples: the chip renders at the native rate, so each write lands at
// its own native frame, and the resampler turns those samples into the output rate as they come.
struct ScriptRender {
  static constexpr int32_t kOut = kOplSinkMost;  // output samples handed to the sink at once
  Ym3812* chip;
  opl::Resampler resampler;
  bool resampled;
  int16_t native[opl::kResamplerChunk];  // rendered, not yet taken in by the resampler
  int32_t staged;
  int64_t outputDone;
  int16_t out[kOut];  // outputs not yet handed to the sink
  int32_t filled;

  void Flush(const OplSampleSink& sink) {
    if (filled) sink.samples(sink.context, out, filled);
    filled = 0;
  }

  // Room for up to most outputs at out + filled (flushing first when there is none).
  int32_t Room(int64_t most, const OplSampleSink& sink) {
    if (filled == kOut) Flush(sink);
    return static_cast<int32_t>(most < kOut - filled ? most : kOut - filled);
  }

  // Outputs up to target, made from the staged native samples.
  void Drain(int64_t target, const OplSampleSink& sink) {
    while (outputDone < target) {
      const int32_t most = Room(target - outputDone, sink);
      int32_t need = 0;
      const int32_t outputs = opl::ResamplerPlanFrom(&resampler, staged, most, &need);
      if (outputs == 0) return;
      int16_t* slot = opl::ResamplerInputSlot(&resampler);
      for (int32_t i = 0; i < need; ++i) slot[i] = native[i];
      for (int32_t i = need; i < staged; ++i) native[i - need] = native[i];
      staged -= need;
      opl::ResamplerRun(&resampler, need, out + filled, outputs);
      filled += outputs;
      outputDone += outputs;
    }
  }

  // count native samples, then the outputs up to target.
  void Render(int64_t count, int64_t target, const OplSampleSink& sink) {
    if (!resampled) {
      while (count > 0) {
        const int32_t n = Room(count, sink);
        Ym3812Render(chip, out + filled, n);
        filled += n;
        count -= n;
      }
      return;
    }
    for (;;) {
      Drain(target, sink);
      // Outputs up to target need no sample past the count, so the drain always leaves room.
      const int32_t room = opl::kResamplerChunk - staged;
      if (count == 0 || room == 0) return;
      const int32_t n = static_cast<int32_t>(count < room ? count : room);
      Ym3812Render(chip, native + staged, n);
      staged += n;
      count -= n;
    }
  }
};

}  // namespace

int RenderOplScript(const char* text, int32_t length, int32_t rate, const OplSampleSink& sink, int32_t* badLine) {
  if (CheckOplScript(text, length, badLine) != OplScriptOk) return OplScriptBad;
  if (rate < kYm3812MinRate || rate > kYm3812MaxRate) return OplScriptNoMemory;
  auto* render = static_cast<ScriptRender*>(MemAllocate(static_cast<int32_t>(sizeof(ScriptRender))));
  if (!render) return OplScriptNoMemory;
  MemFill(render, 0, static_cast<int32_t>(sizeof(ScriptRender)));
  render->resampled = rate != kYm3812NativeRate;
  render->chip = Ym3812Create(kYm3812NativeRate);
  if (!render->chip || (render->resampled && opl::ResamplerInit(&render->resampler, kYm3812Clock, 72, rate) != 0)) {
    Ym3812Destroy(render->chip);
    MemFree(render);
    return OplScriptNoMemory;
  }
  int64_t nativeDone = 0;
  ForEachCommand(text, length, [&](const Command& c) {
    if (c.kind == 'w') {
      Ym3812Write(render->chip, 0, c.reg);
      Ym3812Write(render->chip, 1, c.value);
      return true;
    }
    nativeDone += c.count;
    // Output samples up to native time nativeDone: floor(nativeDone x rate x 72 / 3579545).
    const int64_t scale = int64_t{rate} * 72;
    const int64_t target = nativeDone / kYm3812Clock * scale + nativeDone % kYm3812Clock * scale / kYm3812Clock;
    render->Render(c.count, render->resampled ? target : nativeDone, sink);
    return true;
  });
  render->Flush(sink);
  if (render->resampled) opl::ResamplerFree(&render->resampler);
  Ym3812Destroy(render->chip);
  MemFree(render);
  return OplScriptOk;
}

}  // namespace pellidor
