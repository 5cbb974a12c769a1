// Mute and solo on the command line: voice lists for --mute and --solo, the keys of play that toggle
// a voice, and the list of muted voices the status line shows.
#pragma once
#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace pellidor::cli {

struct VoiceOptions {
  uint32_t muted = 0;       // --mute
  uint32_t solo = 0;        // --solo; 0: none given
  bool stems = false;       // render --stems
  // The voices heard: the solo voices (all without --solo) less the muted ones.
  uint32_t Audible() const;
};

// Adds --mute and --solo (and --stems when stems is set) to a subcommand.
void AddVoiceOptions(CLI::App* sub, VoiceOptions& voices, bool stems);
// A comma-separated list of voice names (fm1-fm9, bd, sd, tt, cy, hh, sample, any case) or FM channel
// numbers 1-9 as a mask; false with *error set.
bool ParseVoiceList(const std::string& text, uint32_t* mask, std::string* error);
// play: keys 1-9 toggle fm1-fm9, 0 the sampled voice, b s t c h the rhythm instruments, a makes all
// voices heard. True when key is one of them (*audible changed).
bool ToggleVoiceKey(int key, uint32_t* audible);
// "  [muted fm1,fm3]" for the voices a mask leaves out, for play's status line; empty when none are.
std::string MutedText(uint32_t audible);

}  // namespace pellidor::cli
