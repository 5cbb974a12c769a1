/* The module in VLC through libvlc, checked against the library, and the library's own samples for the
 * shell-driven checks. VLC finds the module through VLC_PLUGIN_PATH.
 *   vlc_check reference SONG SUBSONG RATE PASSES START_MS OUT.raw   samples from START_MS on
 *   vlc_check titles SONG RATE PASSES            title list, names, durations and meta
 *   vlc_check seek SONG RATE time MS|position P OUT.wav   a seek while playing into a WAV file
 *   vlc_check probe FILE                         the library's probe of a whole file: 1 or 0
 * Exits 0 when every check holds, 1 when one fails (each printed), 2 on a setup error. */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vlc/vlc.h>

#include "pellidor/pellidor.h"

/* Failed checks so far. A failed CHECK doesn't stop the run, so one call can report several
   mismatches; Titles and Seek turn a nonzero count into exit code 1 at their end. */
static int failures;

/* The do/while makes the macro a single statement, which the unbraced if/else in CheckText needs.
   The first message argument must be a string literal, as it is joined to "FAIL: ". The message
   arguments are evaluated only on failure, so a player value named there is queried a second time. */
#define CHECK(cond, ...)                         \
    do {                                         \
        if (!(cond)) {                           \
            fprintf(stderr, "FAIL: " __VA_ARGS__); \
            fputc('\n', stderr);                 \
            ++failures;                          \
        }                                        \
    } while (0)

static void Sleep(int ms)
{
    /* Split because nanosleep wants less than a second of nanoseconds: 1500 ms becomes 1 s and
       500000000 ns. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* The timeline's conversion from milliseconds. */
static int64_t MsToFrame(int64_t ms, int32_t rate) { return (ms * rate + 500) / 1000; }

/* A heap buffer that the receiver frees. The count is in 16-bit samples, not bytes, hence the
   factor 2 in the memcmp calls. A source that can't be opened gives NULL and 0, which free
   accepts. */
typedef struct {
    int16_t *data;
    size_t count;
} Samples;

/* A subsong's samples through the library from a frame on. */
static Samples Render(const char *path, int subsong, int32_t rate, int passes, int64_t from)
{
    Samples s = {NULL, 0};
    pellidor_song *song;
    if (pellidor_open_file(path, rate, &song) != PELLIDOR_OK)
        return s;
    pellidor_select_subsong(song, subsong);
    pellidor_set_loop_count(song, passes);
    if (from > 0)
        pellidor_seek_frame(song, from);
    size_t capacity = 0;
    for (;;) {
        /* Makes room for a full block before each render call. The capacity goes 65536, 196608,
           458752 and so on, so long songs need few reallocations. As this runs before the first
           render, an opened song with no samples still gets a buffer, and Reference can take NULL
           for a failed open. */
        if (s.count + 4096 > capacity) {
            capacity = capacity * 2 + 65536;
            s.data = realloc(s.data, capacity * sizeof *s.data);
        }
        /* Zero and negative results both end the loop, so an error while rendering shows up only
           as fewer samples. */
        const int32_t n = pellidor_render(song, s.data + s.count, 4096);
        if (n <= 0)
            break;
        s.count += (size_t)n;
    }
    pellidor_close(song);
    return s;
}

static int64_t LengthFrames(const char *path, int32_t rate, int passes)
{
    pellidor_song *song;
    if (pellidor_open_file(path, rate, &song) != PELLIDOR_OK)
        return 0;
    /* Set before the length is asked for, so that it is there when the length is worked out; Seek
       passes 1 to match its --pellidor-passes=1. */
    pellidor_set_loop_count(song, passes);
    const int64_t frames = pellidor_subsong_length_frames(song, 0);
    pellidor_close(song);
    return frames;
}

static libvlc_instance_t *NewVlc(int extra, const char *const *more)
{
    /* Three fixed options leave room for 13 more; the loop drops what goes beyond that. The result
       is NULL when libvlc can't start, which callers turn into exit code 2. */
    const char *args[16] = {"--no-video", "--no-xlib", "--quiet"};
    int n = 3;
    for (int i = 0; i < extra && n < 16; ++i)
        args[n++] = more[i];
    return libvlc_new(n, args);
}

/* Plays until the player ends or errors, at most timeout_ms. */
static libvlc_state_t WaitForEnd(libvlc_media_player_t *player, int timeout_ms)
{
    /* The last state seen is returned even on a timeout, so a caller that expects libvlc_Ended
       also notices a player that hangs. An error ends the wait at once. */
    libvlc_state_t state = libvlc_NothingSpecial;
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        state = libvlc_media_player_get_state(player);
        if (state == libvlc_Ended || state == libvlc_Error)
            break;
        Sleep(20);
    }
    return state;
}

static char *Meta(libvlc_media_t *media, libvlc_meta_t which)
{
    /* A missing entry becomes an allocated empty string, so CheckMeta can compare and free each
       value without testing for NULL. */
    char *value = libvlc_media_get_meta(media, which);
    return value ? value : strdup("");
}

/* The library's text, or none for its stand-in of a blank one (VLC then shows the file name). */
static void CheckText(const char *when, const char *what, const char *got, const char *text, const char *blank)
{
    if (strcmp(text, blank) == 0)
        CHECK(strcmp(got, blank) != 0, "%s: the stand-in %s \"%s\" shown", when, what, blank);
    else
        CHECK(strcmp(got, text) == 0, "%s: %s \"%s\", the library's \"%s\"", when, what, got, text);
}

static void CheckMeta(libvlc_media_t *media, const pellidor_song *song, int subsong, const char *when)
{
    char expect[16];
    char *title = Meta(media, libvlc_meta_Title), *artist = Meta(media, libvlc_meta_Artist);
    char *description = Meta(media, libvlc_meta_Description);
    char *number = Meta(media, libvlc_meta_TrackNumber), *total = Meta(media, libvlc_meta_TrackTotal);
    CheckText(when, "title", title, pellidor_title(song), "Untitled");
    CheckText(when, "artist", artist, pellidor_author(song), "Unknown Composer");
    CHECK(strcmp(description, pellidor_comments(song)) == 0, "%s: description \"%s\", the library's \"%s\"",
          when, description, pellidor_comments(song));
    /* Track numbers count from 1, subsongs from 0: subsong 0 must show as "1". */
    snprintf(expect, sizeof expect, "%d", subsong + 1);
    CHECK(strcmp(number, expect) == 0, "%s: track number \"%s\", not %s", when, number, expect);
    snprintf(expect, sizeof expect, "%d", pellidor_subsong_count(song));
    CHECK(strcmp(total, expect) == 0, "%s: track total \"%s\", not %s", when, total, expect);
    free(title), free(artist), free(description), free(number), free(total);
}

/* Ms as libvlc gives a duration: the module's microseconds cut to whole milliseconds. */
static int64_t DurationMs(int64_t frames, int32_t rate) { return (frames * 1000000 + rate / 2) / rate / 1000; }

static int Titles(const char *path, int32_t rate, int passes)
{
    pellidor_song *song;
    if (pellidor_open_file(path, rate, &song) != PELLIDOR_OK)
        return 2;
    /* The same pass count goes to the library here and to the module through its option below;
       otherwise the durations compared later would not belong to the same playback. */
    pellidor_set_loop_count(song, passes);
    char rate_arg[32], passes_arg[32];
    snprintf(rate_arg, sizeof rate_arg, "--pellidor-rate=%d", rate);
    snprintf(passes_arg, sizeof passes_arg, "--pellidor-passes=%d", passes);
    const char *args[] = {"--aout=adummy", rate_arg, passes_arg};
    libvlc_instance_t *vlc = NewVlc(3, args);
    if (!vlc)
        return 2;
    libvlc_media_t *media = libvlc_media_new_path(vlc, path);

    /* What a playlist shows before playing. */
    libvlc_media_parse_with_options(media, libvlc_media_parse_local, 10000);
    /* Parsing runs in the background. Status 0 means no result yet; a failure, a skip and a
       timeout are nonzero too and also end the wait, so the check after it insists on done. */
    for (int waited = 0; waited < 10000 && libvlc_media_get_parsed_status(media) == 0; waited += 20)
        Sleep(20);
    CHECK(libvlc_media_get_parsed_status(media) == libvlc_media_parsed_status_done, "the song did not parse");
    CheckMeta(media, song, 0, "parsed");
    /* At 44100 Hz, 100000 frames are 2267574 microseconds, cut to 2267 ms. The parsed duration may
       differ from that by 1 ms, while the title durations further down must match exactly. */
    const int64_t length0 = DurationMs(pellidor_subsong_length_frames(song, 0), rate);
    CHECK(llabs(libvlc_media_get_duration(media) - length0) <= 1, "parsed duration %lld ms, the library's %lld ms",
          (long long)libvlc_media_get_duration(media), (long long)length0);

    /* The titles while playing; each title's duration is its subsong's length. */
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    libvlc_media_player_play(player);
    const int count = pellidor_subsong_count(song);
    libvlc_title_description_t **titles = NULL;
    int got = -1;
    /* The title list comes only once playback has opened the song, so it is polled for up to 10
       seconds. If it never comes, got stays at zero or below and the count check reports it. */
    for (int waited = 0; waited < 10000; waited += 20) {
        got = libvlc_media_player_get_full_title_descriptions(player, &titles);
        if (got > 0)
            break;
        Sleep(20);
    }
    CHECK(got == count, "%d titles, the song has %d subsongs", got, count);
    /* A wrong count is only recorded, so the loop is bounded by both numbers to stay inside the
       title array and the song's subsongs. */
    for (int i = 0; i < got && i < count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "Subsong %d", i + 1);
        const int64_t length = DurationMs(pellidor_subsong_length_frames(song, i), rate);
        CHECK(titles[i]->psz_name && strcmp(titles[i]->psz_name, name) == 0, "title %d is named \"%s\"", i,
              titles[i]->psz_name ? titles[i]->psz_name : "(none)");
        printf("title %d: \"%s\", %lld ms\n", i, titles[i]->psz_name ? titles[i]->psz_name : "",
               (long long)titles[i]->i_duration);
        CHECK(titles[i]->i_duration == length, "title %d lasts %lld ms, the library's %lld ms", i,
              (long long)titles[i]->i_duration, (long long)length);
    }
    /* Without titles there is no array to release. */
    if (got > 0)
        libvlc_title_descriptions_release(titles, (unsigned)got);

    /* Choosing the last title: the player's title, length and track number follow. */
    if (count > 1) {
        const int last = count - 1;
        libvlc_media_player_set_title(player, last);
        const int64_t length = DurationMs(pellidor_subsong_length_frames(song, last), rate);
        /* The title change takes effect while playing goes on, so this waits up to 5 seconds for
           the length to follow. The checks below then judge whatever state was reached. */
        for (int waited = 0; waited < 5000 && llabs(libvlc_media_player_get_length(player) - length) > 1; waited += 20)
            Sleep(20);
        CHECK(libvlc_media_player_get_title(player) == last, "title %d after choosing %d",
              libvlc_media_player_get_title(player), last);
        CHECK(llabs(libvlc_media_player_get_length(player) - length) <= 1, "length %lld ms after choosing title %d, not %lld",
              (long long)libvlc_media_player_get_length(player), last, (long long)length);
        /* The loop above watches only the length; this pause gives the track number time to follow
           before the metadata is read. */
        Sleep(200);
        CheckMeta(media, song, last, "after choosing the last title");
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);
    pellidor_close(song);
    return failures ? 1 : 0;
}

static Samples ReadWav(const char *path)
{
    Samples s = {NULL, 0};
    FILE *f = fopen(path, "rb");
    if (!f)
        return s;
    uint8_t head[12], chunk[8];
    if (fread(head, 1, 12, f) == 12 && memcmp(head, "RIFF", 4) == 0) {
        /* Walks the RIFF chunks, each with a four-byte name and a little-endian size, until
           "data". The format chunk is skipped like the others: Seek asks VLC for 16-bit samples
           itself. */
        while (fread(chunk, 1, 8, f) == 8) {
            /* The top byte is widened to unsigned first, as shifting it by 24 as an int could
               reach the sign bit. */
            const uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (uint32_t)chunk[7] << 24;
            if (memcmp(chunk, "data", 4) == 0) {
                s.data = malloc(size + 2);
                /* Counts what was really read, not what the header promises, so a file that ends
                   early gives fewer samples. */
                s.count = fread(s.data, 1, size, f) / 2;
                break;
            }
            /* Chunks are padded to an even length: a size of 5 skips 6 bytes. */
            fseek(f, (long)(size + (size & 1)), SEEK_CUR);
        }
    }
    fclose(f);
    return s;
}

/* Plays into a WAV file, seeks while playing to a time or a position (0 to 1): the file holds the
 * song's start up to where the seek cut in, then the library's samples from the target on. */
static int Seek(const char *path, int32_t rate, bool by_time, double target, const char *out)
{
    char rate_arg[32], file_arg[4096];
    snprintf(rate_arg, sizeof rate_arg, "--pellidor-rate=%d", rate);
    snprintf(file_arg, sizeof file_arg, "--audiofile-file=%s", out);
    const char *args[] = {"--aout=afile", "--audiofile-format=s16", "--audiofile-wav", file_arg, rate_arg,
                          "--pellidor-passes=1"};
    libvlc_instance_t *vlc = NewVlc(6, args);
    if (!vlc)
        return 2;
    libvlc_media_t *media = libvlc_media_new_path(vlc, path);
    libvlc_media_player_t *player = libvlc_media_player_new_from_media(media);
    libvlc_media_player_play(player);
    /* Lets 300 ms play first, so that the file gets some of the song's start before the seek.
       After 10 seconds the seek is sent regardless. */
    for (int waited = 0; waited < 10000 && libvlc_media_player_get_time(player) < 300; waited += 10)
        Sleep(10);
    if (by_time)
        libvlc_media_player_set_time(player, (libvlc_time_t)target);
    else
        libvlc_media_player_set_position(player, (float)target);
    const libvlc_state_t state = WaitForEnd(player, 120000);
    CHECK(state == libvlc_Ended, "playing did not end (state %d)", (int)state);
    /* The player and the instance are torn down before ReadWav opens the file, so VLC is done
       writing it by then. */
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);

    const Samples got = ReadWav(out);
    const Samples head = Render(path, 0, rate, 1, 0);
    /* A position is a share of the length in samples, as libvlc hands it on: a float made double. */
    const int64_t frame = by_time ? MsToFrame((int64_t)target, rate)
                                  : llround((double)(float)target * (double)LengthFrames(path, rate, 1));
    /* Where the seek cut in can't be known beforehand, so it is worked out from the end:
       everything from the target on must be the last tail.count samples of the file. */
    const Samples tail = Render(path, 0, rate, 1, frame);
    CHECK(got.count > tail.count && tail.count > 0, "%zu samples written, %zu after the seek target", got.count,
          tail.count);
    /* Repeats the condition just checked, because CHECK carries on after a failure and the
       unsigned subtraction below would wrap. */
    if (got.count > tail.count && tail.count > 0) {
        /* With 50000 samples written and 30000 in the tail, the first 20000 must equal the song's
           start and the rest the tail. */
        const size_t cut = got.count - tail.count;
        /* The bound is tested first, so memcmp never reads beyond the rendered start. */
        CHECK(cut <= head.count && memcmp(got.data, head.data, cut * 2) == 0,
              "the %zu samples before the seek are not the song's start", cut);
        CHECK(memcmp(got.data + cut, tail.data, tail.count * 2) == 0,
              "the samples after the seek are not the library's from sample %lld", (long long)frame);
        printf("seek: %zu samples played before the seek, %zu after\n", cut, tail.count);
    }
    free(got.data), free(head.data), free(tail.data);
    return failures ? 1 : 0;
}

static int Reference(char **argv)
{
    const int32_t rate = atoi(argv[4]);
    /* The start is rounded to the nearest frame: 1 ms at 44100 Hz is frame 44. */
    const Samples s = Render(argv[2], atoi(argv[3]), rate, atoi(argv[5]), MsToFrame(atoll(argv[6]), rate));
    FILE *out = fopen(argv[7], "wb");
    if (!out || !s.data)
        return 2;
    fwrite(s.data, 2, s.count, out);
    free(s.data);
    /* Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
       write. */
    return fclose(out) == 0 ? 0 : 2;
}

static int Probe(const char *path)
{
    /* One byte more than the limit, so an oversized file shows as size above the maximum without
       being read whole. Static storage keeps the array off the stack. */
    static uint8_t data[PELLIDOR_MAX_SONG_BYTES + 1];
    FILE *f = fopen(path, "rb");
    if (!f)
        return 2;
    const size_t size = fread(data, 1, sizeof data, f);
    fclose(f);
    /* An oversized file prints 0 without being probed. The answer is in the output only; the exit
       code is 0 for either result. */
    printf("%d\n", size <= PELLIDOR_MAX_SONG_BYTES && pellidor_probe(data, size, path) == 1);
    return 0;
}

int main(int argc, char **argv)
{
    /* Each mode needs its exact argument count, with program and mode name included; a known mode
       with a wrong count falls through to the usage line. */
    if (argc == 3 && strcmp(argv[1], "probe") == 0)
        return Probe(argv[2]);
    if (argc == 8 && strcmp(argv[1], "reference") == 0)
        return Reference(argv);
    if (argc == 5 && strcmp(argv[1], "titles") == 0)
        return Titles(argv[2], atoi(argv[3]), atoi(argv[4]));
    /* Any word other than "time" is taken as a position. */
    if (argc == 7 && strcmp(argv[1], "seek") == 0)
        return Seek(argv[2], atoi(argv[3]), strcmp(argv[4], "time") == 0, atof(argv[5]), argv[6]);
    fprintf(stderr, "usage: vlc_check reference|titles|seek|probe ...\n");
    /* Differs from 0, 1 and 2, so a script can tell a wrong call from a failed check. */
    return 64;
}
