/* The VLC demux module: D00 and D01 songs through libpellidor, each subsong a title, rendered as one
 * signed 16-bit mono stream. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define VLC_MODULE_COPYRIGHT "Copyright (c) 2026 The Pellidor developers"
#define VLC_MODULE_LICENSE "Licensed under the MIT License."

#include <vlc_common.h>
#include <vlc_plugin.h>
#include <vlc_demux.h>
#include <vlc_fs.h>
#include <vlc_input.h>
#include <vlc_meta.h>
#include <vlc_url.h>

#include "pellidor/pellidor.h"

/* One block per demux call, about 23 ms at the default rate. */
#define BLOCK_FRAMES 1024
#define DEFAULT_RATE 44100
#define DEFAULT_PASSES 2

/* Declared ahead because the module descriptor below names both. */
static int Open(vlc_object_t *);
static void Close(vlc_object_t *);

vlc_module_begin()
    set_shortname("Pellidor")
    set_description("D00 and D01 songs (EdLib OPL2 FM music)")
    set_help("Plays EdLib's D00 and D01 songs with its own YM3812 emulator; each subsong is a title. "
             "Pellidor is free software under the MIT License.")
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_DEMUX)
    /* Above the generic demuxers, which could mistake a song without a signature for their own. */
    set_capability("demux", 250)
    set_callbacks(Open, Close)
    add_shortcut("pellidor", "d00", "d01")
    add_integer_with_range("pellidor-rate", DEFAULT_RATE, PELLIDOR_MIN_RATE, PELLIDOR_MAX_RATE, "Sample rate",
                           "Output sample rate in Hz (the chip's own is 49716).", false)
    add_integer_with_range("pellidor-passes", DEFAULT_PASSES, 1, 10, "Passes",
                           "How many times a song plays through before it ends.", false)
vlc_module_end()

struct demux_sys_t
{
    pellidor_song *song;
    es_out_id_t *es;
    /* Fixed when the song is opened; the conversions between frames and time depend on it. */
    int32_t rate;
    unsigned updates;          /* INPUT_UPDATE_* not yet taken by the input */
    bool started;              /* the first demux call has passed */
    input_title_t **titles;    /* one per subsong */
    /* Counts the titles stored so far, so that FreeSys can also clear a list that was only partly
       built. */
    int title_count;
};

static mtime_t FrameToTime(const demux_sys_t *sys, int64_t frame)
{
    /* Rounds to the nearest clock tick by adding half the divisor. At 44100 Hz, frame 1024 is
       23220 microseconds. */
    return (mtime_t)((frame * CLOCK_FREQ + sys->rate / 2) / sys->rate);
}

static int64_t TimeToFrame(const demux_sys_t *sys, mtime_t time)
{
    if (time <= 0)
        return 0;
    /* The inverse, rounded the same way: 23220 microseconds at 44100 Hz give 1024.5 before the
       division cuts it to frame 1024. */
    return (time * sys->rate + CLOCK_FREQ / 2) / CLOCK_FREQ;
}

static int64_t LengthFrames(const demux_sys_t *sys)
{
    /* Follows the current subsong, so the result changes after DEMUX_SET_TITLE. */
    return pellidor_subsong_length_frames(sys->song, pellidor_current_subsong(sys->song));
}

/* The song's name for the library: its local path, else its decoded location. */
static char *SongName(const demux_t *demux)
{
    /* Both branches return allocated memory for the caller to free, or NULL. */
    if (demux->psz_file)
        return strdup(demux->psz_file);
    return vlc_uri_decode_duplicate(demux->psz_location ? demux->psz_location : "");
}

/* Reads a sample file of at most PELLIDOR_MAX_SAMPLE_BYTES. A local candidate must be a regular file,
 * looked at before opening: a missing one is no error and a FIFO or device is never opened. */
static void *ReadCompanion(demux_t *demux, const char *url, size_t *size)
{
    char *path = vlc_uri2path(url);
    /* A URL with no local path skips the file check and is opened as a stream directly. */
    if (path) {
        struct stat st;
        const bool regular = vlc_stat(path, &st) == 0 && S_ISREG(st.st_mode);
        free(path);
        if (!regular)
            return NULL;
    }
    stream_t *s = vlc_stream_NewURL(demux, url);
    if (!s)
        return NULL;
    bool seekable = false;
    uint64_t total = 0;
    void *data = NULL;
    vlc_stream_Control(s, STREAM_CAN_SEEK, &seekable);
    /* Only a seekable stream with a known, nonzero size is read, so the buffer can be sized
       beforehand. */
    if (seekable && vlc_stream_GetSize(s, &total) == VLC_SUCCESS && total > 0) {
        const size_t want = total < PELLIDOR_MAX_SAMPLE_BYTES ? (size_t)total : PELLIDOR_MAX_SAMPLE_BYTES;
        data = malloc(want);
        const ssize_t got = data ? vlc_stream_Read(s, data, want) : -1;
        /* A short read is accepted and size reports what arrived. On failure size keeps the
           caller's value. */
        if (got <= 0) {
            free(data);
            data = NULL;
        } else {
            *size = (size_t)got;
        }
    }
    vlc_stream_Delete(s);
    return data;
}

/* A D01 song's samples: the first candidate beside the song that is a sample file, else the built-in
 * one the library picked by the name, else none, said in the log. */
static void AttachSamples(demux_t *demux, const char *name)
{
    demux_sys_t *sys = demux->p_sys;
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    char *song_url;
    if (asprintf(&song_url, "%s://%s", demux->psz_access ? demux->psz_access : "file",
                 demux->psz_location ? demux->psz_location : "") < 0)
        return;
    /* Keeps the first candidate for the log messages at the end. */
    char first[1024] = "";
    char candidate[1024];
    bool attached = false;
    for (int i = 0; !attached && pellidor_sample_file_candidate(base, i, candidate, sizeof candidate) > 0; ++i) {
        /* Fits because both buffers have the same size and the candidate is terminated. */
        if (i == 0)
            strcpy(first, candidate);
        /* Encoded so that characters such as '#' or '?' in a file name are not taken as URL
           syntax. */
        char *encoded = vlc_uri_encode(candidate);
        char *url = encoded ? vlc_uri_resolve(song_url, encoded) : NULL;
        size_t size = 0;
        void *data = url ? ReadCompanion(demux, url, &size) : NULL;
        if (data) {
            const int r = pellidor_attach_samples(sys->song, data, size);
            if (r == PELLIDOR_OK)
                msg_Dbg(demux, "samples from %s", url);
            else
                msg_Warn(demux, "%s is not a sample file: %s", url, pellidor_error_message(r));
            /* A file the library turns down does not end the search, unlike in
               LoadCompanionSample: the next candidate is tried. */
            attached = r == PELLIDOR_OK;
        }
        /* free accepts NULL, so one path serves whichever step failed. */
        free(data);
        free(url);
        free(encoded);
    }
    free(song_url);
    if (attached)
        return;
    if (pellidor_sample_source(sys->song) == PELLIDOR_SAMPLES_BUILT_IN)
        msg_Info(demux, "no sample file %s beside the song: built-in samples", first);
    else
        msg_Warn(demux, "no sample file %s beside the song: the sampled voice stays silent", first);
}

static int MakeTitles(demux_sys_t *sys)
{
    const int count = pellidor_subsong_count(sys->song);
    /* At least one entry is requested, so NULL means a lack of memory and not an empty list. */
    sys->titles = vlc_alloc(count > 0 ? count : 1, sizeof *sys->titles);
    if (!sys->titles)
        return VLC_ENOMEM;
    for (int i = 0; i < count; ++i) {
        input_title_t *t = vlc_input_title_New();
        if (!t)
            return VLC_ENOMEM;
        /* Stored and counted before it is filled, so FreeSys deletes it if a later title fails. */
        sys->titles[sys->title_count++] = t;
        /* Shown from 1, while the library counts subsongs from 0. A failed asprintf leaves the
           pointer undefined, hence the reset to NULL. */
        if (asprintf(&t->psz_name, "Subsong %d", i + 1) < 0)
            t->psz_name = NULL;
        t->i_length = FrameToTime(sys, pellidor_subsong_length_frames(sys->song, i));
    }
    return VLC_SUCCESS;
}

static int AddStream(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    es_format_t fmt;
    es_format_Init(&fmt, AUDIO_ES, VLC_CODEC_S16N);
    fmt.audio.i_rate = (unsigned)sys->rate;
    fmt.audio.i_channels = 1;
    fmt.audio.i_physical_channels = AOUT_CHAN_CENTER;
    fmt.audio.i_bitspersample = 16;
    /* One mono 16-bit frame takes 2 bytes. */
    fmt.audio.i_blockalign = 2;
    /* Bits per second: 44100 Hz gives 705600. */
    fmt.i_bitrate = (unsigned)sys->rate * 16;
    /* The description must be allocated memory because es_format_Clean frees it. */
    if (pellidor_is_d01(sys->song))
        fmt.psz_description = strdup("EdLib D01");
    else if (asprintf(&fmt.psz_description, "EdLib D00 version %d", pellidor_version(sys->song)) < 0)
        fmt.psz_description = NULL;
    sys->es = es_out_Add(demux->out, &fmt);
    es_format_Clean(&fmt);
    return sys->es ? VLC_SUCCESS : VLC_EGENERIC;
}

static int Demux(demux_t *demux)
{
    demux_sys_t *sys = demux->p_sys;
    /* The input applies a title the MRL names (#N) only after its first demux call: that call sends
     * nothing, so no samples of the first subsong come before the chosen one's. */
    if (!sys->started) {
        sys->started = true;
        return VLC_DEMUXER_SUCCESS;
    }
    /* Read before rendering, which moves the position: this is the block's first frame. */
    const int64_t frame = pellidor_position_frame(sys->song);
    block_t *block = block_Alloc(BLOCK_FRAMES * sizeof(int16_t));
    if (!block)
        return VLC_DEMUXER_EGENERIC;
    const int32_t n = pellidor_render(sys->song, (int16_t *)block->p_buffer, BLOCK_FRAMES);
    /* Nothing was rendered, so the block is still owned here and must be released. Zero frames end
       the song; a negative count is an error. */
    if (n <= 0) {
        block_Release(block);
        return n < 0 ? VLC_DEMUXER_EGENERIC : VLC_DEMUXER_EOF;
    }
    /* The work of preparing seeks is spread over playback, in proportion to the frames just
       rendered. */
    pellidor_prepare_seeks(sys->song, n * PELLIDOR_PREPARE_PER_FRAME);
    /* The block was allocated for 1024 frames; a shorter render must shrink it, so 500 frames
       leave 1000 bytes. */
    block->i_buffer = (size_t)n * sizeof(int16_t);
    block->i_nb_samples = (unsigned)n;
    /* VLC_TS_0 keeps the timestamp of frame 0 apart from the invalid one. */
    block->i_pts = block->i_dts = VLC_TS_0 + FrameToTime(sys, frame);
    /* Taken as the difference of two rounded times, so that a block ends exactly where the next
       begins and rounding errors do not add up. */
    block->i_length = FrameToTime(sys, frame + n) - FrameToTime(sys, frame);
    /* The clock reference goes out before the data it covers. After es_out_Send the block belongs
       to the output and must not be used. */
    es_out_SetPCR(demux->out, block->i_pts);
    es_out_Send(demux->out, sys->es, block);
    return VLC_DEMUXER_SUCCESS;
}

/* A blank header text reads as the library's stand-in: no meta rather than a made-up one. */
static void SetText(vlc_meta_t *meta, vlc_meta_type_t type, const char *text, const char *blank)
{
    /* With a NULL blank, as for the comments, only a missing or empty text is left out. */
    if (text && *text && (!blank || strcmp(text, blank) != 0))
        vlc_meta_Set(meta, type, text);
}

static int GetMeta(demux_sys_t *sys, vlc_meta_t *meta)
{
    /* Holds the longest 32-bit int, 11 characters, and its terminator. */
    char number[16];
    SetText(meta, vlc_meta_Title, pellidor_title(sys->song), PELLIDOR_BLANK_TITLE);
    SetText(meta, vlc_meta_Artist, pellidor_author(sys->song), PELLIDOR_BLANK_AUTHOR);
    SetText(meta, vlc_meta_Description, pellidor_comments(sys->song), NULL);
    snprintf(number, sizeof number, "%d", pellidor_current_subsong(sys->song) + 1);
    vlc_meta_Set(meta, vlc_meta_TrackNumber, number);
    snprintf(number, sizeof number, "%d", pellidor_subsong_count(sys->song));
    vlc_meta_Set(meta, vlc_meta_TrackTotal, number);
    return VLC_SUCCESS;
}

static int Seek(demux_sys_t *sys, int64_t frame)
{
    return pellidor_seek_frame(sys->song, frame) == PELLIDOR_OK ? VLC_SUCCESS : VLC_EGENERIC;
}

static int Control(demux_t *demux, int query, va_list args)
{
    demux_sys_t *sys = demux->p_sys;
    switch (query) {
    case DEMUX_CAN_SEEK:
    case DEMUX_CAN_PAUSE:
    case DEMUX_CAN_CONTROL_PACE:
        *va_arg(args, bool *) = true;
        return VLC_SUCCESS;
    case DEMUX_SET_PAUSE_STATE:
        /* Nothing to do: the song advances only when Demux is called. */
        return VLC_SUCCESS;
    case DEMUX_GET_LENGTH:
        *va_arg(args, int64_t *) = FrameToTime(sys, LengthFrames(sys));
        return VLC_SUCCESS;
    case DEMUX_GET_TIME:
        *va_arg(args, int64_t *) = FrameToTime(sys, pellidor_position_frame(sys->song));
        return VLC_SUCCESS;
    case DEMUX_SET_TIME:
        /* The time counts from the start of the current subsong, as in DEMUX_GET_TIME. */
        return Seek(sys, TimeToFrame(sys, va_arg(args, int64_t)));
    case DEMUX_GET_POSITION: {
        const int64_t length = LengthFrames(sys);
        const int64_t at = pellidor_position_frame(sys->song);
        *va_arg(args, double *) = length > 0 ? (double)(at < length ? at : length) / (double)length : 0.0;
        return VLC_SUCCESS;
    }
    case DEMUX_SET_POSITION: {
        const double position = va_arg(args, double);
        /* Kept within 0 to 1 so the target frame stays between the start and the length. */
        const double clipped = position < 0.0 ? 0.0 : position > 1.0 ? 1.0 : position;
        /* Adding 0.5 rounds to the nearest frame: 0.25 of 441000 frames is frame 110250. */
        return Seek(sys, (int64_t)(clipped * (double)LengthFrames(sys) + 0.5));
    }
    case DEMUX_GET_META:
        return GetMeta(sys, va_arg(args, vlc_meta_t *));
    case DEMUX_GET_TITLE_INFO: {
        /* The arguments must be fetched in the order of the query: list, count, title offset,
           seekpoint offset. Both offsets are 0. */
        input_title_t ***titles = va_arg(args, input_title_t ***);
        int *count = va_arg(args, int *);
        *va_arg(args, int *) = 0;
        *va_arg(args, int *) = 0;
        *titles = vlc_alloc(sys->title_count, sizeof **titles);
        if (!*titles)
            return VLC_ENOMEM;
        /* The input gets copies that it deletes itself; the originals stay here for FreeSys. */
        for (int i = 0; i < sys->title_count; ++i)
            (*titles)[i] = vlc_input_title_Duplicate(sys->titles[i]);
        *count = sys->title_count;
        return VLC_SUCCESS;
    }
    case DEMUX_SET_TITLE: {
        const int title = va_arg(args, int);
        if (pellidor_select_subsong(sys->song, title) != PELLIDOR_OK)
            return VLC_EGENERIC;
        /* Set only after the switch succeeded. The metadata is flagged too because GetMeta reports
           the subsong as the track number. */
        sys->updates |= INPUT_UPDATE_TITLE | INPUT_UPDATE_META;
        return VLC_SUCCESS;
    }
    case DEMUX_GET_TITLE:
        *va_arg(args, int *) = pellidor_current_subsong(sys->song);
        return VLC_SUCCESS;
    case DEMUX_GET_SEEKPOINT:
        *va_arg(args, int *) = 0;
        return VLC_SUCCESS;
    /* The caller passes the flags it asks about and gets back those pending. If both are pending
       and it asks for the title only, the metadata flag stays for a later call. */
    case DEMUX_TEST_AND_CLEAR_FLAGS: {
        unsigned *flags = va_arg(args, unsigned *);
        *flags &= sys->updates;
        sys->updates &= ~*flags;
        return VLC_SUCCESS;
    }
    default:
        return VLC_EGENERIC;
    }
}

/* Open also calls this on a partly filled structure; the zeros from calloc then make the title
   loop and the first free do nothing. */
static void FreeSys(demux_sys_t *sys)
{
    for (int i = 0; i < sys->title_count; ++i)
        vlc_input_title_Delete(sys->titles[i]);
    free(sys->titles);
    pellidor_close(sys->song);
    free(sys);
}

/* Takes a stream the library's probe accepts as a whole file: a known size within a song's bound,
 * so nothing else is read beyond a peek. */
static int Open(vlc_object_t *obj)
{
    demux_t *demux = (demux_t *)obj;
    uint64_t size;
    const uint8_t *peek;
    if (vlc_stream_GetSize(demux->s, &size) != VLC_SUCCESS || size == 0 || size > PELLIDOR_MAX_SONG_BYTES)
        return VLC_EGENERIC;
    /* Peeking does not consume the stream, so another demuxer can still read it from the start
       after a refusal. */
    if (vlc_stream_Peek(demux->s, &peek, (size_t)size) != (ssize_t)size)
        return VLC_EGENERIC;
    /* Needed before the probe, because a name ending in .d01 decides how the header is read. */
    char *name = SongName(demux);
    if (!name)
        return VLC_ENOMEM;
    if (pellidor_probe(peek, (size_t)size, name) != 1) {
        free(name);
        return VLC_EGENERIC;
    }

    demux_sys_t *sys = calloc(1, sizeof *sys);
    if (!sys) {
        free(name);
        return VLC_ENOMEM;
    }
    demux->p_sys = sys;
    /* Clipped because the conversions divide by the rate and the library is given the same value. */
    sys->rate = (int32_t)VLC_CLIP(var_InheritInteger(demux, "pellidor-rate"), PELLIDOR_MIN_RATE, PELLIDOR_MAX_RATE);
    const int r = pellidor_open_memory(peek, (size_t)size, name, sys->rate, &sys->song);
    if (r != PELLIDOR_OK) {
        msg_Dbg(demux, "not a song: %s", pellidor_error_message(r));
        free(name);
        FreeSys(sys);
        return VLC_EGENERIC;
    }
    /* Preparsing needs only titles and metadata, so no companion files are opened for it. */
    if (pellidor_is_d01(sys->song) && !demux->b_preparsing)
        AttachSamples(demux, name);
    free(name);
    pellidor_set_loop_count(sys->song, (int)var_InheritInteger(demux, "pellidor-passes"));
    /* AddStream runs only when the titles were made; FreeSys then clears up after either failure. */
    if (MakeTitles(sys) != VLC_SUCCESS || AddStream(demux) != VLC_SUCCESS) {
        FreeSys(sys);
        return VLC_EGENERIC;
    }
    /* Set last, once the song, titles and stream they use exist. */
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

static void Close(vlc_object_t *obj)
{
    /* VLC calls this only after Open succeeded, so p_sys is set. */
    FreeSys(((demux_t *)obj)->p_sys);
}
