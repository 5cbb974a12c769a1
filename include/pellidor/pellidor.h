/* libpellidor: plays D00 and D01 songs (EdLib's OPL2 FM music) with its own YM3812 emulator.
 *
 * A song handle renders signed 16-bit mono samples on the caller's thread, at the rate it was opened
 * with. Handles share nothing: several may play at once, each on a thread of its own; one handle must
 * not be used by two threads at the same time. Functions that can fail return a pellidor_result. */
#ifndef PELLIDOR_PELLIDOR_H
#define PELLIDOR_PELLIDOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PELLIDOR_API
#else
#define PELLIDOR_API __attribute__((visibility("default")))
#endif

/* The chip's own rate: samples rendered at it are not resampled. */
#define PELLIDOR_NATIVE_RATE 49716
#define PELLIDOR_MIN_RATE 8000
#define PELLIDOR_MAX_RATE 192000

typedef struct pellidor_song pellidor_song;

typedef enum pellidor_result {
  PELLIDOR_OK = 0,
  PELLIDOR_ERROR_UNREADABLE = 1, /* the file cannot be read */
  PELLIDOR_ERROR_INVALID = 2,    /* not a D00 or D01 song */
  PELLIDOR_ERROR_ARGUMENT = 3,   /* a null pointer, a rate outside 8000..192000, a subsong the song lacks */
  PELLIDOR_ERROR_MEMORY = 4      /* out of memory */
} pellidor_result;

/* A one-line English description of a result. */
PELLIDOR_API const char* pellidor_error_message(int result);
/* "2.2.0" */
PELLIDOR_API const char* pellidor_library_version(void);

/* Opens a song file at sample_rate Hz, ready to play subsong 0 twice. A .d01 song also takes its
 * sample file: the first of pellidor_sample_file_candidate's names that is a regular file, of which at
 * most PELLIDOR_MAX_SAMPLE_BYTES are read. What is not a regular file (a directory, FIFO or device)
 * cannot be read and is never waited on; a file larger than 256 KiB is not a song (no part of one lies
 * that far); neither is read. What pellidor_probe refuses is not a song (PELLIDOR_ERROR_INVALID, no
 * handle), from a file or from memory. */
PELLIDOR_API int pellidor_open_file(const char* path, int32_t sample_rate, pellidor_song** song);
/* The same from bytes in memory (copied). name may be null; a name ending in .d01 makes a D01 song. */
PELLIDOR_API int pellidor_open_memory(const void* data, size_t size, const char* name, int32_t sample_rate,
                                      pellidor_song** song);
/* Gives a D01 song its sample file from memory (copied) and restarts the subsong; a D00 song takes no
 * samples (PELLIDOR_ERROR_ARGUMENT). */
PELLIDOR_API int pellidor_attach_samples(pellidor_song* song, const void* data, size_t size);
/* Null is ignored. */
PELLIDOR_API void pellidor_close(pellidor_song* song);

/* 1 when the bytes of a whole file are a song pellidor_open_memory takes under that name (name may be
 * null), else 0; the opens make the same test. A song has at most PELLIDOR_MAX_SONG_BYTES bytes, the
 * signature or an old-layout first byte of 0 or 1, a tick rate and a subsong count that are not 0,
 * and its subsong table and every other table its replay reads inside the file; an old-layout header
 * (no signature) must also point past its own words, with its comments text and its subsongs' tracks
 * inside the file. Reads the header and, for the old layout, the subsong table. */
PELLIDOR_API int pellidor_probe(const void* data, size_t size, const char* name);
/* The first name of the sample file a D01 song named song_name takes: the name with its third character
 * from the end made 's' ("tune.d01" -> "tune.s01"). Returns its length (0 when the name is too short
 * or null) and writes it, cut to capacity - 1 bytes and terminated, when capacity > 0. */
PELLIDOR_API size_t pellidor_sample_file_name(const char* song_name, char* buffer, size_t capacity);

typedef enum pellidor_samples {
  PELLIDOR_SAMPLES_NONE = 0,     /* a D00 song, or a D01 song playing without samples */
  PELLIDOR_SAMPLES_FILE = 1,     /* the companion file, or one given by pellidor_attach_samples */
  PELLIDOR_SAMPLES_BUILT_IN = 2  /* a built-in sample file picked by the song's name */
} pellidor_samples;
/* Where a song's samples come from (a pellidor_samples). */
PELLIDOR_API int pellidor_sample_source(const pellidor_song* song);

/* Texts stay valid until pellidor_close. A blank title or author reads as the stand-in below (a
 * face that tags files leaves such a tag out). */
#define PELLIDOR_BLANK_TITLE "Untitled"
#define PELLIDOR_BLANK_AUTHOR "Unknown Composer"
PELLIDOR_API const char* pellidor_title(const pellidor_song* song);
PELLIDOR_API const char* pellidor_author(const pellidor_song* song);
PELLIDOR_API const char* pellidor_comments(const pellidor_song* song);
/* The header's version byte: 0-4 pick the replay of a D00 song (5: the D01 replay); a D01 song plays
 * by the D01 replay whatever its byte says. */
PELLIDOR_API int pellidor_version(const pellidor_song* song);
PELLIDOR_API int pellidor_is_d01(const pellidor_song* song);
PELLIDOR_API int pellidor_tick_rate(const pellidor_song* song); /* replay ticks per second */
PELLIDOR_API int32_t pellidor_sample_rate(const pellidor_song* song);

PELLIDOR_API int pellidor_subsong_count(const pellidor_song* song);
/* Starts a subsong from its beginning. */
PELLIDOR_API int pellidor_select_subsong(pellidor_song* song, int subsong);
PELLIDOR_API int pellidor_current_subsong(const pellidor_song* song);
/* Passes through the song before it ends: 1 to 10 (other counts are clamped); 2 after opening. Applies
 * from the next end of a pass on. */
PELLIDOR_API int pellidor_set_loop_count(pellidor_song* song, int count);
PELLIDOR_API int pellidor_loop_count(const pellidor_song* song);
/* A subsong's length with all its passes at the loop count in force: pellidor_subsong_length_frames
 * in ms, rounded; 0 for a subsong the song lacks. */
PELLIDOR_API int32_t pellidor_subsong_length_ms(const pellidor_song* song, int subsong);

/* Renders up to frames samples into buffer; returns how many were written: fewer than frames once the
 * last pass has ended with the samples of its last tick (nothing pads it), then 0. A subsong that never
 * reports its end (its length scan reaches the cap of 42000 ticks) ends after 42000 ticks times the
 * loop count. A song with a tick rate of 0 renders nothing. Negative: a pellidor_result. */
PELLIDOR_API int32_t pellidor_render(pellidor_song* song, int16_t* buffer, int32_t frames);
/* pellidor_seek_frame to sample round(ms x rate / 1000); a negative ms is 0. */
PELLIDOR_API int pellidor_seek(pellidor_song* song, int32_t ms);
/* pellidor_position_frame in ms, round(frame x 1000 / rate). */
PELLIDOR_API int32_t pellidor_position_ms(const pellidor_song* song);

/* Sample positions, for faces that count samples (a media framework's timeline). */
/* A subsong's length with all its passes at the loop count in force, in samples at the song's rate:
 * exactly the samples its render gives. Counted once per subsong and loop count by running the replay
 * alone (a few ms), then kept; 0 for a subsong the song lacks. */
PELLIDOR_API int64_t pellidor_subsong_length_frames(const pellidor_song* song, int subsong);
/* An exact seek within the current subsong (see the timeline below): from here on the render gives
 * exactly the samples a continuous render from the subsong's start gives from that sample on, whatever
 * was rendered before. A target past the end lands at the end (the render gives nothing), however
 * often it is repeated. PELLIDOR_ERROR_ARGUMENT for a negative frame. */
PELLIDOR_API int pellidor_seek_frame(pellidor_song* song, int64_t frame);

/* For the pellidor command. */
/* The ticks of one pass of a subsong as the length scan counts them, or -1 for a subsong the song
 * lacks. *endless (may be null) becomes 1 when the scan reached its cap of 42000 ticks: the subsong
 * never reports its end. */
PELLIDOR_API int32_t pellidor_subsong_ticks(const pellidor_song* song, int subsong, int* endless);

/* Channel taps: what each voice adds to the mix, for pictures. */
#define PELLIDOR_TAP_CHANNELS 10 /* FM channels 0-8 (rhythm mode's instruments in 6-8), the sampled voice 9 */
/* Renders as pellidor_render and writes, for each sample written, channel c's share of it into taps[c][i]
 * (an FM channel: the chip's sample nearest in time, unfiltered). A null taps[c] skips that channel; a
 * null taps renders as pellidor_render. Taps are computed from the first call on, until pellidor_close;
 * samples rendered before it but handed out by it have taps of 0. */
PELLIDOR_API int32_t pellidor_render_taps(pellidor_song* song, int16_t* buffer, int32_t frames, int16_t* const* taps);
/* Bit c: channel c of the taps was keyed on at some tick of the samples the last pellidor_render_taps
 * returned (the sampled voice: a sample was sounding). */
PELLIDOR_API uint32_t pellidor_channel_keys(const pellidor_song* song);

/* The current subsong with the loop count in force as a VGM 1.51 file: the YM3812's register writes
 * (the sampled voice has no place in it) and a GD3 tag, as the pellidor vgm command writes it. Returns
 * its size and writes as much of it as fits in capacity bytes (capacity 0 and a null buffer: the size
 * only). Negative: a pellidor_result. The song plays on undisturbed. */
PELLIDOR_API int32_t pellidor_vgm(const pellidor_song* song, uint8_t* buffer, int32_t capacity);

/* ---- Additions of release 2.3 (each documented with its implementation) ---- */

/* The bounds of what a face ever needs to read: a song file is never larger than
 * PELLIDOR_MAX_SONG_BYTES, and of a sample file only the first PELLIDOR_MAX_SAMPLE_BYTES can be used
 * (read at most that much, whatever the file's size): a sample starts at most 65535 bytes in and plays
 * at most 65494 bytes, so no byte past the first 131030 is ever read. */
#define PELLIDOR_MAX_SONG_BYTES 262144
#define PELLIDOR_MAX_SAMPLE_BYTES 131072

/* Texts. pellidor_title, pellidor_author and pellidor_comments give UTF-8, converted from code page
 * 437 (all 256 bytes mapped; 0x7F and bytes below 0x20 are control characters); control characters
 * become U+FFFD, except line breaks in the comments (CR LF, CR or LF), which become "\n". The header's
 * own bytes, unconverted, for tools that want them (the title and author trimmed of trailing blanks,
 * "Untitled" and "Unknown Composer" for blank ones, as the converted texts; the comments up to a
 * 0xFF 0xFF pair or a zero byte): */
PELLIDOR_API const char* pellidor_raw_title(const pellidor_song* song);
PELLIDOR_API const char* pellidor_raw_author(const pellidor_song* song);
PELLIDOR_API const char* pellidor_raw_comments(const pellidor_song* song);

/* The sample file names a D01 song named song_name takes, in the order to try them: index 0 is
 * pellidor_sample_file_name's, 1 that with its extension (the last three characters) in upper case,
 * then the whole name after its folder (the last '/' or '\\') in upper case, then in lower case; only
 * ASCII letters change ("Tune.D01": "Tune.s01", "Tune.S01", "TUNE.S01", "tune.s01"). Returns the
 * candidate's length and writes it as pellidor_sample_file_name does; 0 when index is past the last
 * candidate (a name equal to an earlier one is skipped). A face tries them in order through its own
 * file access and takes the first that is a regular file, opened without waiting (a FIFO, device or
 * folder is no sample file), reading at most PELLIDOR_MAX_SAMPLE_BYTES of it. */
PELLIDOR_API size_t pellidor_sample_file_candidate(const char* song_name, int index, char* buffer,
                                                   size_t capacity);

/* The timeline: a position is a sample index at the song's output rate, counted from the subsong's
 * start through all its passes, from 0 to pellidor_subsong_length_frames. Milliseconds convert by
 * round(ms x rate / 1000) and back by round(frame x 1000 / rate), in every call and face: these two
 * (0 for what is not positive). */
PELLIDOR_API int64_t pellidor_frame_of_ms(const pellidor_song* song, int64_t ms);
PELLIDOR_API int64_t pellidor_ms_of_frame(const pellidor_song* song, int64_t frame);
/* Seeks are exact and quick: while a handle renders (or seeks), it keeps snapshots of the whole
 * playback state (replay, chip, resampler, sampled voice) every 750 ms of output, at most 1100 of them
 * (past that every other one is dropped and the distance doubles), about 2.4 KB each (3.7 KB at 8000
 * Hz): at most 4 MB a handle. A seek restores the nearest snapshot a block or more before its target
 * and renders silently from there: a few ms. A target beyond the snapshots taken so far is reached by
 * moving the chip's state on silently (on a first seek after opening, unprepared: under 1 ms per
 * second of song at 44100 Hz here), taking snapshots on the way; pellidor_prepare_seeks takes them
 * ahead. The snapshots stay until another subsong is selected or samples are attached. */
/* The position of the next sample rendered (during a pending stepped seek: its target). */
PELLIDOR_API int64_t pellidor_position_frame(const pellidor_song* song);
/* A seek in steps, for callers that must bound the work per call (an audio callback): begin takes the
 * target (cheap once the length is counted; a target past the end is the end), each continue renders
 * silently at most max_frames samples (at least one block) toward it and returns 1 once the target is
 * reached, 0 while work remains, negative for a pellidor_result (a negative max_frames).
 * pellidor_seek_frame is begin and continue until done; rendering during a pending seek finishes it. */
PELLIDOR_API int pellidor_seek_frame_begin(pellidor_song* song, int64_t frame);
PELLIDOR_API int pellidor_seek_continue(pellidor_song* song, int32_t max_frames);
/* Prepares seeks at once everywhere: takes the snapshots of the current subsong, through all the passes
 * of the loop count, with a playback of its own run ahead silently, so that from then on any seek
 * restores a snapshot at most 750 ms before its target (a few ms, the first seek after opening
 * included). Each call runs at most max_frames samples (at least one block) and returns 1 once the
 * snapshots reach the end, 0 while work remains, negative for a pellidor_result. Rendering and seeking
 * may go on between the calls; nothing they give changes. The work is that of a silent render of the
 * whole subsong (under 1 ms per second of song at 44100 Hz here); while it runs, its own chip
 * takes another 0.4 MB (1.4 MB at 8000 Hz, whose filter is longer). Selecting another subsong or
 * attaching samples starts it anew, and a higher loop count leaves the passes it adds to be prepared. */
PELLIDOR_API int pellidor_prepare_seeks(pellidor_song* song, int32_t max_frames);
/* What a player prepares as it plays: PELLIDOR_PREPARE_PER_FRAME samples for each sample rendered
 * (a few % of one core), so eight minutes of song are prepared after some 15 s of playing. */
#define PELLIDOR_PREPARE_PER_FRAME 32

/* Voices, for mute and solo: bit v of a voice mask. A voice is a share of the output: what its
 * carriers (and a modulator that is heard, in additive connection) add to the chip's sum, or the
 * sampled voice. Muting is of shares only: a muted channel's operators still run and still modulate,
 * so muting a modulator alone means nothing. The FM channels' bits stand for their melodic output; in
 * rhythm mode channels 7-9 have none (their operators are the five rhythm instruments, which have bits
 * of their own), so there fm7-fm9 change nothing and the rhythm bits decide; in melodic mode the
 * rhythm bits change nothing. */
#define PELLIDOR_VOICE_FM(n) (1u << ((n) - 1)) /* n = 1..9 */
#define PELLIDOR_VOICE_SAMPLE (1u << 9)
#define PELLIDOR_VOICE_BD (1u << 10)
#define PELLIDOR_VOICE_SD (1u << 11)
#define PELLIDOR_VOICE_TT (1u << 12)
#define PELLIDOR_VOICE_CY (1u << 13)
#define PELLIDOR_VOICE_HH (1u << 14)
#define PELLIDOR_VOICES 15
#define PELLIDOR_VOICES_ALL 0x7FFFu
/* The voices that sound (set bits; others are ignored); PELLIDOR_VOICES_ALL after opening, which
 * renders exactly what it renders without a mask. The audible FM shares are summed, clipped and made
 * the DAC word as the chip makes it, then the sampled voice is added if audible. Muting is after the
 * chip and the sampled voice: it never changes their state, and the mask stays through seeks, subsong
 * changes and attached samples. It applies from the next sample the handle renders: samples of a block
 * rendered already (a handle renders whole ticks, at most one block of a few ms ahead) keep the mask
 * they were rendered with. Channel taps and stems show every voice whatever the mask.
 * PELLIDOR_ERROR_MEMORY leaves the mask as it was. */
PELLIDOR_API int pellidor_set_voice_mask(pellidor_song* song, uint32_t audible);
PELLIDOR_API uint32_t pellidor_voice_mask(const pellidor_song* song);
/* The voice names: "fm1".."fm9", "sample", "bd", "sd", "tt", "cy", "hh"; null past the last. */
PELLIDOR_API const char* pellidor_voice_name(int voice);
/* Renders as pellidor_render and writes voice v's share of each sample into voices[v][i] (a null
 * voices[v] skips that voice; a null voices renders as pellidor_render): an FM voice's share through
 * the same clip and DAC step as the mix (resampled as the mix is), the sampled voice as it is added to
 * the mix. Stems do not depend on the mask. Summed before the DAC step, all voices' shares are the mix's
 * sum; after it, each stem has lost its own low bits (up to 63 of 32768), so the stems' sum differs from
 * the unclipped mix by at most that much per sounding voice. Stems are computed from the first call on,
 * until pellidor_close; samples rendered before it but handed out by it have stems of 0. */
PELLIDOR_API int32_t pellidor_render_voices(pellidor_song* song, int16_t* buffer, int32_t frames,
                                            int16_t* const* voices);

/* The current subsong with the loop count in force as a Standard MIDI File (type 1), from the replay
 * alone. Returns its size and writes as much as fits, as pellidor_vgm does. */
PELLIDOR_API int32_t pellidor_midi(const pellidor_song* song, uint8_t* buffer, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
