/*
 * Declares the options of render, play, vgm and midi and queues a runner for each. Every
 * subcommand has its own PlaybackOptions, which start with the struct's defaults and are
 * overwritten while the command line is parsed. The runner is called after that and passes them
 * on. Option callbacks hold plain references into these objects, and the runner's shared pointer
 * keeps them alive, so the command list must last until parsing is over.
 */
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/playback_commands.h"

namespace pellidor::cli {
namespace {

// Equal to INT32_MAX, the value for which AddWhole leaves the range out of the help.
constexpr int32_t kMaxInt = 0x7FFFFFFF;

// The callback keeps a reference to o, so o must outlive parsing. The rate is stored as text, and
// ParseRate serves here only as a check: 0 means refused. rateGiven tells a typed 44100 from the
// default.
void AddRate(CLI::App* sub, PlaybackOptions& o) {
  sub->add_option_function<std::string>(
         "--rate",
         [&o](const std::string& text) {
           o.rate = text;
           o.rateGiven = true;
           if (!ParseRate(text))
             throw CLI::ValidationError("--rate must be a whole number from 8000 to 192000 or native, not '" + text +
                                        "'");
         },
         "Sample rate in Hz (8000 to 192000), or native for the chip's own 49716 (default: 44100)")
      ->type_name("HZ");
}

void AddSubsong(CLI::App* sub, PlaybackOptions& o, const std::string& help) {
  // The flag tells an explicit "--subsong 0" from the default 0, which the number alone cannot
  // show.
  AddWhole(sub, "--subsong", &o.subsong, 0, kMaxInt, help)->each([&o](const std::string&) { o.subsongGiven = true; });
}

// Takes the string itself, so it needs nothing else of the options.
void AddSamples(CLI::App* sub, std::string& samples) {
  sub->add_option("--samples", samples,
                  "The D01 sample file to play with, instead of the one beside the song; a song from a pipe "
                  "or standard input is then a D01 song (default: the song's own)")
      ->type_name("S01");
}

// Options shared by render and play.
void AddPlaybackOptions(CLI::App* sub, PlaybackOptions& o) {
  AddRate(sub, o);
  AddWhole(sub, "--loops", &o.loops, 1, 10, "Passes through the song");
  // The type name replaces the N that AddWhole sets, so the help shows the unit.
  AddWhole(sub, "--start", &o.startMs, 0, kMaxInt, "Start position in ms")->type_name("MS");
}

// Kept out of the shared playback options because play does not offer it, while render and vgm do.
void AddMaxLength(CLI::App* sub, PlaybackOptions& o) {
  AddWhole(sub, "--max-length", &o.maxMinutes, 1, 600, "Minutes at most of a song that never ends")
      ->type_name("MINUTES");
}

}  // namespace

void RegisterPlaybackCommands(CLI::App& app, Commands& commands) {
  // Shared pointers, because this function returns before parsing starts and a std::function needs
  // a callable that can be copied.
  auto render = std::make_shared<PlaybackOptions>();
  auto play = std::make_shared<PlaybackOptions>();
  auto vgm = std::make_shared<PlaybackOptions>();

  auto* r = app.add_subcommand("render", "Render songs to audio files: WAV, FLAC, Ogg Vorbis, Opus or MP3");
  // Only render collects its songs in files; the other subcommands fill the single file.
  r->add_option("FILE", render->files, "Song files (several need -d), or - for standard input")->required();
  r->add_option("-o,--output", render->output,
                "Output file, or - for WAV on standard output (default: FILE's name with the format's extension)")
      ->type_name("OUT");
  r->add_option("-d,--folder", render->outputFolder,
                "Output folder, made with its parents when missing: one file per song, named by its title "
                "(default: none, one output file)")
      ->type_name("OUTDIR");
  r->add_option("--format", render->format,
                "wav, flac, ogg, opus or mp3; -o's extension, when it names one, must agree (default: by -o's "
                "extension, else wav)")
      ->type_name("NAME");
  AddWhole(r, "--quality", &render->quality, 0, 10,
           "Quality of ogg, opus and mp3 (variable bit rate; opus: 16 + 10 x N kbit/s, 86 at the default)");
  AddPlaybackOptions(r, *render);
  // The fade takes fractions, so 2.5 is accepted, and 0, the default, is in range.
  AddNumber(r, "--fade", &render->fadeSeconds, 0, 60, "Seconds of fade-out at the end of the last pass")
      ->type_name("SECONDS");
  AddSubsong(r, *render, "Subsong number, from 0");
  AddSamples(r, render->samples);
  r->add_flag("--all", render->all, "Every subsong: in turn into one file, or a file each with -d (default: off)");
  AddMaxLength(r, *render);
  AddWhole(r, "-j,--jobs", &render->jobs, 0, 64, "Songs rendered at once with -d (0: one per core)");
  r->add_flag("-q,--quiet", render->quiet, "No progress line (default: shown on a terminal)");
  AddVoiceOptions(r, render->voices, true);
  // The clash is tested in the runner, when all options are known, so their order on the command
  // line does not matter. "--all --subsong 0" is refused too, since the test looks at whether the
  // option was given and not at its value.
  commands.push_back({r, [render] {
                        if (render->all && render->subsongGiven) {
                          std::fprintf(stderr, "pellidor: --all and --subsong do not go together\n");
                          return static_cast<int>(ExitUsage);
                        }
                        return RunRender(*render);
                      }});

  // The fields play has no option for, such as the fade and the longest length, reach RunPlay with
  // their defaults of 0 seconds and 30 minutes.
  auto* p = app.add_subcommand("play", "Play a song on the audio device");
  p->add_option("FILE", play->file, "Song file, or - for standard input")->required();
  AddPlaybackOptions(p, *play);
  AddSubsong(p, *play, "First subsong, from 0");
  AddSamples(p, play->samples);
  p->add_flag("-q,--quiet", play->quiet, "No status line (default: shown on a terminal)");
  AddVoiceOptions(p, play->voices, false);
  commands.push_back({p, [play] { return RunPlay(*play); }});

  // The output is required here, unlike in render and midi. There is no rate or start option, so
  // only the passes, the subsong and the longest length shape the request.
  auto* v = app.add_subcommand("vgm", "Export a subsong's register stream as a VGM file");
  v->add_option("FILE", vgm->file, "Song file, or - for standard input")->required();
  v->add_option("-o,--output", vgm->output, "VGM file")->required()->type_name("OUT");
  AddSubsong(v, *vgm, "Subsong number, from 0");
  // Added directly, because AddPlaybackOptions would bring --rate and --start along.
  AddWhole(v, "--loops", &vgm->loops, 1, 10, "Passes through the song");
  AddMaxLength(v, *vgm);
  commands.push_back({v, [vgm] { return RunVgm(*vgm); }});

  auto midi = std::make_shared<PlaybackOptions>();
  auto* m = app.add_subcommand("midi", "Export a subsong's notes as a Standard MIDI File");
  m->add_option("FILE", midi->file, "Song file")->required();
  // When omitted, the string stays empty and RunMidi receives it so.
  m->add_option("-o,--output", midi->output, "MIDI file (default: FILE's name with .mid)")->type_name("OUT");
  AddSubsong(m, *midi, "Subsong number, from 0");
  AddWhole(m, "--loops", &midi->loops, 1, 10, "Passes through the song");
  // The lambda copies the pointer, so these options live as long as the entry in commands.
  commands.push_back({m, [midi] { return RunMidi(*midi); }});
}

}  // namespace pellidor::cli
