#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands.h"
#include "cli/playback_commands.h"

namespace pellidor::cli {

void RegisterPlaybackCommands(CLI::App& app, Commands& commands) {
  auto render = std::make_shared<PlaybackOptions>();
  auto play = std::make_shared<PlaybackOptions>();
  auto vgm = std::make_shared<PlaybackOptions>();
  // Options shared by render and play.
  auto common = [](CLI::App* sub, PlaybackOptions& o) {
    sub->add_option("FILE", o.file, "Song file")->required();
    sub->add_option("--rate", o.rate, "Sample rate in Hz (8000-192000), or native (49716, the chip's own)");
    sub->add_option("--loops", o.loops, "Passes through the song (1-10)")->check(CLI::Range(1, 10));
    sub->add_option("--start", o.startMs, "Start position in ms")->check(CLI::NonNegativeNumber);
    sub->add_option("--fade", o.fadeSeconds, "Fade out over the last seconds of the last pass")
        ->check(CLI::Range(0.0, 60.0));
  };

  auto* r = app.add_subcommand("render", "Render a song to a 16-bit mono WAV file");
  common(r, *render);
  r->add_option("-o,--output", render->output, "WAV file, or - for stdout (default: FILE's name with .wav)");
  auto* subsong = r->add_option("--subsong", render->subsong, "Subsong number (from 0)")->check(CLI::NonNegativeNumber);
  r->add_flag("--all", render->all, "Render every subsong in turn")->excludes(subsong);
  r->add_flag("-q,--quiet", render->quiet, "No progress line");
  commands.push_back({r, [render] { return RunRender(*render); }});

  auto* p = app.add_subcommand("play", "Play a song on the audio device");
  common(p, *play);
  p->add_option("--subsong", play->subsong, "First subsong (from 0)")->check(CLI::NonNegativeNumber);
  p->add_flag("-q,--quiet", play->quiet, "No status line");
  commands.push_back({p, [play] { return RunPlay(*play); }});

  auto* v = app.add_subcommand("vgm", "Export a subsong's register stream as a VGM file");
  v->add_option("FILE", vgm->file, "Song file")->required();
  v->add_option("-o,--output", vgm->output, "VGM file")->required();
  v->add_option("--subsong", vgm->subsong, "Subsong number (from 0)")->check(CLI::NonNegativeNumber);
  v->add_option("--loops", vgm->loops, "Passes through the song (1-10)")->check(CLI::Range(1, 10));
  commands.push_back({v, [vgm] { return RunVgm(*vgm); }});
}

}  // namespace pellidor::cli
