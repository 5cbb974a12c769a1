/*
 * Turns voice names and keys into bit masks, with bit v standing for voice v of
 * pellidor_voice_name. The command line fills VoiceOptions through ParseVoiceList, Audible reduces
 * it to one mask of heard voices, and ToggleVoiceKey and MutedText work on such a mask while a
 * song plays.
 */
#include "cli/voices.h"

#include <CLI/CLI.hpp>
#include <cctype>

#include "pellidor/pellidor.h"

namespace pellidor::cli {

// Mute wins over solo: solo fm1,fm3 with fm3 muted leaves fm1 alone.
uint32_t VoiceOptions::Audible() const { return (solo ? solo : PELLIDOR_VOICES_ALL) & ~muted & PELLIDOR_VOICES_ALL; }

// *mask is written only when the whole list parses, so a bad name leaves it as it was.
bool ParseVoiceList(const std::string& text, uint32_t* mask, std::string* error) {
  uint32_t bits = 0;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    std::string name = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int voice = -1;
    // A digit counts from 1 and the bit from 0: "3" is voice 2, mask 4, the same as "fm3".
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '9') voice = name[0] - '1';
    for (int v = 0; v < PELLIDOR_VOICES && voice < 0; ++v)
      if (name == pellidor_voice_name(v)) voice = v;
    if (voice < 0) {
      *error = "'" + name + "' is no voice: fm1-fm9 (or 1-9), bd, sd, tt, cy, hh or sample";
      return false;
    }
    bits |= 1u << voice;
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  *mask = bits;
  return true;
}

// The option callbacks keep pointers into voices and run when the command line is parsed, so
// voices must outlive that.
void AddVoiceOptions(CLI::App* sub, VoiceOptions& voices, bool stems) {
  auto list = [sub](const char* name, uint32_t* target, const char* help) {
    sub->add_option_function<std::string>(
           name,
           [name, target](const std::string& text) {
             std::string error;
             if (!ParseVoiceList(text, target, &error)) throw CLI::ValidationError(std::string(name) + ": " + error);
           },
           help)
        ->type_name("VOICES");
  };
  list("--mute", &voices.muted, "Voices left out, as fm1,fm3 or 1,3: fm1-fm9, bd, sd, tt, cy, hh, sample");
  list("--solo", &voices.solo, "Only these voices are heard (less any --mute)");
  if (stems)
    sub->add_flag("--stems", voices.stems,
                  "One file per voice that sounds, 'Title - fm1.wav' ..., into -d's folder (default: off)");
}

bool ToggleVoiceKey(int key, uint32_t* audible) {
  static const char kRhythmKeys[] = "bstch";  // bd sd tt cy hh
  uint32_t bit = 0;
  if (key >= '1' && key <= '9') bit = 1u << (key - '1');
  if (key == '0') bit = PELLIDOR_VOICE_SAMPLE;
  // Relies on the rhythm voices' bits being consecutive in the order of kRhythmKeys: 'c' is k = 3,
  // three bits above the bass drum.
  for (int k = 0; k < 5; ++k)
    if (key == kRhythmKeys[k]) bit = PELLIDOR_VOICE_BD << k;
  if (key == 'a') {
    *audible = PELLIDOR_VOICES_ALL;
    return true;
  }
  if (!bit) return false;
  *audible ^= bit;
  return true;
}

std::string MutedText(uint32_t audible) {
  std::string list;
  for (int v = 0; v < PELLIDOR_VOICES; ++v)
    if (!(audible >> v & 1)) list += (list.empty() ? "" : ",") + std::string(pellidor_voice_name(v));
  return list.empty() ? list : "  [muted " + list + "]";
}

}  // namespace pellidor::cli
