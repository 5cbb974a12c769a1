/* pellidordec: renders D00 and D01 songs through libpellidor on GStreamer's non-stream audio decoder,
 * which loads the whole file and owns segments, seeks, loop modes and the table of contents. */
#include <gio/gio.h>
#include <gst/audio/gstnonstreamaudiodecoder.h>

#include "companion.h"
#include "pellidor/pellidor.h"
#include "plugin.h"

GST_DEBUG_CATEGORY_STATIC (pellidordec_debug);
#define GST_CAT_DEFAULT pellidordec_debug

#define DEFAULT_RATE 44100
#define DEFAULT_NUM_LOOPS 1     /* two passes, as the command plays a song */
#define MAX_PASSES 10           /* the library plays at most ten passes */
#define FRAMES_PER_BUFFER 1024

typedef struct _GstPellidorDec GstPellidorDec;
typedef struct _GstPellidorDecClass GstPellidorDecClass;
#define GST_TYPE_PELLIDOR_DEC (gst_pellidor_dec_get_type ())
#define GST_PELLIDOR_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_PELLIDOR_DEC, GstPellidorDec))

struct _GstPellidorDecClass
{
  GstNonstreamAudioDecoderClass parent_class;
};

struct _GstPellidorDec
{
  GstNonstreamAudioDecoder parent;

  pellidor_song *song;
  GBytes *data;                 /* the song's bytes and name, to open it again at another rate */
  gchar *name;
  GBytes *samples;              /* the sample file attached, or NULL */
  gint32 rate;
  gint num_loops;               /* as the base class counts: passes after the first, -1 for ever */
  GstNonstreamAudioOutputMode output_mode;
  gint pass;                    /* looping output: the pass playing, from 1 */
  gint64 pass_ends[MAX_PASSES]; /* looping output: where each pass ends, 0 until asked */
  guint voice_mask;
  gboolean downstream_asked;    /* since the load */
  gboolean segment_done;        /* a segment seek's stop was reached */
};

enum
{
  PROP_0,
  PROP_NUM_SUBSONGS,
  PROP_CHANNEL_MASK,
  PROP_CURRENT_SUBSONG
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS (PELLIDOR_MEDIA_TYPE));

#define SRC_CAPS "audio/x-raw, format = (string) " GST_AUDIO_NE (S16) \
    ", layout = (string) interleaved, channels = (int) 1, rate = (int) [ 8000, 192000 ]"
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS (SRC_CAPS));

GType gst_pellidor_dec_get_type (void);
G_DEFINE_TYPE (GstPellidorDec, gst_pellidor_dec, GST_TYPE_NONSTREAM_AUDIO_DECODER);
GST_ELEMENT_REGISTER_DEFINE (pellidordec, "pellidordec", GST_RANK_PRIMARY,
    GST_TYPE_PELLIDOR_DEC);

#define LOCK(self) GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX (self)
#define UNLOCK(self) GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX (self)

/* Messages go out with the decoder's lock released, as the base class asks. */
#define POST_ERROR(self, ...) G_STMT_START { \
    UNLOCK (self); GST_ELEMENT_ERROR (self, __VA_ARGS__); LOCK (self); \
  } G_STMT_END
#define POST_WARNING(self, ...) G_STMT_START { \
    UNLOCK (self); GST_ELEMENT_WARNING (self, __VA_ARGS__); LOCK (self); \
  } G_STMT_END

static gint
subsong_count (GstPellidorDec * self)
{
  return self->song ? MAX (pellidor_subsong_count (self->song), 1) : 1;
}

/* The library's passes for the base class's loops: ten when they never end (steady output then
 * begins the subsong again after the tenth). */
static gint
passes (GstPellidorDec * self)
{
  return self->num_loops < 0 ? MAX_PASSES : MIN (self->num_loops + 1, MAX_PASSES);
}

static void
apply_loops (GstPellidorDec * self)
{
  self->pass = 1;
  memset (self->pass_ends, 0, sizeof self->pass_ends);
  if (self->song)
    pellidor_set_loop_count (self->song, passes (self));
}

/* Opens the song's bytes at a rate, with its sample file, subsong, loops and voices. */
static int
open_song (GstPellidorDec * self, gint32 rate, guint subsong, gint loops, pellidor_song ** song)
{
  gsize size;
  const void *data = g_bytes_get_data (self->data, &size);
  int r = pellidor_open_memory (data, size, self->name, rate, song);
  if (r != PELLIDOR_OK)
    return r;
  if (self->samples) {
    const void *samples = g_bytes_get_data (self->samples, &size);
    pellidor_attach_samples (*song, samples, size);
  }
  if (subsong > 0)
    pellidor_select_subsong (*song, (int) subsong);
  pellidor_set_loop_count (*song, loops);
  pellidor_set_voice_mask (*song, self->voice_mask);
  return PELLIDOR_OK;
}

/* Looping output: the frame at which a pass ends, counted by a second handle playing that many passes. */
static gint64
pass_end (GstPellidorDec * self, gint pass)
{
  pellidor_song *scan = NULL;
  const guint subsong = (guint) pellidor_current_subsong (self->song);
  if (pass < 1 || pass > MAX_PASSES)
    return -1;
  if (self->pass_ends[pass - 1] == 0 && open_song (self, self->rate, subsong, pass, &scan) == PELLIDOR_OK) {
    self->pass_ends[pass - 1] = pellidor_subsong_length_frames (scan, (int) subsong);
    pellidor_close (scan);
  }
  return self->pass_ends[pass - 1];
}

/* A subsong's duration: all its passes in steady output, one in looping output, unknown when the
 * loops never end. Equal to the samples the library renders. */
static GstClockTime
subsong_duration (GstPellidorDec * self, guint subsong)
{
  gint64 frames;
  if (!self->song)
    return GST_CLOCK_TIME_NONE;
  if (self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) {
    pellidor_song *scan = NULL;
    if (open_song (self, self->rate, subsong, 1, &scan) != PELLIDOR_OK)
      return GST_CLOCK_TIME_NONE;
    frames = pellidor_subsong_length_frames (scan, (int) subsong);
    pellidor_close (scan);
  } else if (self->num_loops < 0) {
    return GST_CLOCK_TIME_NONE;
  } else {
    frames = pellidor_subsong_length_frames (self->song, (int) subsong);
  }
  if (frames <= 0)
    return GST_CLOCK_TIME_NONE;
  return gst_util_uint64_scale_int (frames, GST_SECOND, self->rate);
}

/* After a change of the loops or rate: the base class keeps the duration it answers queries with. */
static void
update_duration (GstPellidorDec * self)
{
  GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER (self);
  if (!self->song)
    return;
  dec->subsong_duration = subsong_duration (self, (guint) pellidor_current_subsong (self->song));
  UNLOCK (self);
  gst_element_post_message (GST_ELEMENT (self), gst_message_new_duration_changed (GST_OBJECT (self)));
  LOCK (self);
}

/* The song's location from upstream: a local file, else the URI's path. */
static GFile *
query_location (GstPellidorDec * self, gchar ** name)
{
  GstQuery *query = gst_query_new_uri ();
  gchar *uri = NULL;
  GFile *file = NULL;

  *name = NULL;
  if (gst_pad_peer_query (GST_NONSTREAM_AUDIO_DECODER_SINK_PAD (self), query))
    gst_query_parse_uri (query, &uri);
  gst_query_unref (query);
  if (!uri)
    return NULL;
  file = g_file_new_for_uri (uri);
  *name = g_file_get_path (file);
  if (!*name) {
    GUri *parsed = g_uri_parse (uri, G_URI_FLAGS_NONE, NULL);
    if (parsed)
      *name = g_uri_unescape_string (g_uri_get_path (parsed), NULL);
    if (parsed)
      g_uri_unref (parsed);
  }
  GST_DEBUG_OBJECT (self, "song at %s (%s)", uri, *name ? *name : "no name");
  g_free (uri);
  return file;
}

/* A D01 song's samples: a sample file beside the song, else the built-in one the library picked by
 * the song's name, else none, with a warning naming the file looked for. */
static void
load_samples (GstPellidorDec * self, GFile * song_file)
{
  static const char *const sources[] = { "none", "sample file", "built-in" };
  GError *error = NULL;
  gchar *shown = NULL;

  if (!song_file) {
    if (pellidor_sample_source (self->song) == PELLIDOR_SAMPLES_NONE)
      POST_WARNING (self, RESOURCE, NOT_FOUND,
          ("This D01 song plays without its samples: its location is unknown, so its sample file "
              "cannot be looked for."), (NULL));
    return;
  }
  self->samples = pellidor_gst_read_companion (song_file, &shown, &error);
  if (self->samples) {
    gsize size;
    const void *data = g_bytes_get_data (self->samples, &size);
    const int r = pellidor_attach_samples (self->song, data, size);
    if (r != PELLIDOR_OK) {
      g_set_error (&error, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "%s", pellidor_error_message (r));
      g_clear_pointer (&self->samples, g_bytes_unref);
    }
  }
  if (error) {
    GST_DEBUG_OBJECT (self, "sample file %s: %s", shown, error->message);
    if (pellidor_sample_source (self->song) == PELLIDOR_SAMPLES_NONE)
      POST_WARNING (self, RESOURCE, NOT_FOUND,
          ("This D01 song plays without its samples: its sample file %s cannot be used.", shown),
          ("%s", error->message));
    g_error_free (error);
  }
  GST_INFO_OBJECT (self, "samples: %s", sources[pellidor_sample_source (self->song)]);
  g_free (shown);
}

/* Whether the typefinder saw a header only a D01 song may have. */
static gboolean
caps_say_d01 (GstPellidorDec * self)
{
  GstCaps *caps = gst_pad_get_current_caps (GST_NONSTREAM_AUDIO_DECODER_SINK_PAD (self));
  gboolean d01 = FALSE;
  if (caps && gst_caps_get_size (caps) > 0)
    gst_structure_get_boolean (gst_caps_get_structure (caps, 0), "d01", &d01);
  if (caps)
    gst_caps_unref (caps);
  return d01;
}

static void
close_song (GstPellidorDec * self)
{
  pellidor_close (self->song);
  self->song = NULL;
  g_clear_pointer (&self->data, g_bytes_unref);
  g_clear_pointer (&self->samples, g_bytes_unref);
  g_clear_pointer (&self->name, g_free);
}

static gboolean
gst_pellidor_dec_load_from_buffer (GstNonstreamAudioDecoder * dec, GstBuffer * source,
    guint initial_subsong, G_GNUC_UNUSED GstNonstreamAudioSubsongMode initial_subsong_mode,
    GstClockTime * initial_position, GstNonstreamAudioOutputMode * initial_output_mode,
    gint * initial_num_loops)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  GstAudioFormat format = GST_AUDIO_FORMAT_S16;
  gint rate = DEFAULT_RATE, channels = 1;
  GFile *file;
  GstMapInfo map;
  int r = PELLIDOR_ERROR_INVALID;

  close_song (self);
  self->downstream_asked = FALSE;
  file = query_location (self, &self->name);
  /* Without a location, a name ending in .d01 makes the D01 song the typefinder saw. */
  if (!self->name && caps_say_d01 (self))
    self->name = g_strdup ("song.d01");
  /* Only the rate is ours to choose (the base class fills in nothing unless given all three); a
   * downstream linked later is followed when it asks for a reconfiguration. */
  gst_nonstream_audio_decoder_get_downstream_info (dec, &format, &rate, &channels);
  self->rate = CLAMP (rate, PELLIDOR_MIN_RATE, PELLIDOR_MAX_RATE);

  if (!gst_buffer_map (source, &map, GST_MAP_READ)) {
    POST_ERROR (self, RESOURCE, READ, (NULL), ("the song's data cannot be read"));
    g_clear_object (&file);
    return FALSE;
  }
  if (map.size > 0 && map.size <= PELLIDOR_MAX_SONG_BYTES) {
    self->data = g_bytes_new (map.data, map.size);
    r = pellidor_open_memory (map.data, map.size, self->name, self->rate, &self->song);
  }
  gst_buffer_unmap (source, &map);
  if (r != PELLIDOR_OK) {
    POST_ERROR (self, STREAM, DECODE, ("This is not a D00 or D01 song that can be played."),
        ("%s", pellidor_error_message (r)));
    g_clear_object (&file);
    close_song (self);
    return FALSE;
  }
  if (pellidor_is_d01 (self->song))
    load_samples (self, file);
  g_clear_object (&file);
  pellidor_set_voice_mask (self->song, self->voice_mask);

  if (initial_subsong > 0 && pellidor_select_subsong (self->song, (int) initial_subsong) != PELLIDOR_OK)
    POST_WARNING (self, STREAM, FAILED, ("This song has no subsong %u (it has %d): subsong 0 plays.",
            initial_subsong, subsong_count (self)), (NULL));
  self->num_loops = CLAMP (*initial_num_loops, -1, MAX_PASSES - 1);
  *initial_num_loops = self->num_loops;
  self->output_mode = *initial_output_mode;
  apply_loops (self);
  if (GST_CLOCK_TIME_IS_VALID (*initial_position) && *initial_position > 0) {
    const gint64 frame = gst_util_uint64_scale_int_round (*initial_position, self->rate, GST_SECOND);
    pellidor_seek_frame (self->song, frame);
    *initial_position = gst_util_uint64_scale_int_ceil (frame, GST_SECOND, self->rate);
  } else {
    *initial_position = 0;
  }
  GST_INFO_OBJECT (self, "version %d%s, %d subsongs, %d Hz", pellidor_version (self->song),
      pellidor_is_d01 (self->song) ? " D01" : "", pellidor_subsong_count (self->song), self->rate);
  return gst_nonstream_audio_decoder_set_output_format_simple (dec, (guint) self->rate,
      GST_AUDIO_FORMAT_S16, 1);
}

/* A header text as a tag; the library gives UTF-8, and its stand-in for a blank text is left out. */
static void
add_text_tag (GstTagList * tags, const gchar * tag, const gchar * text, const gchar * blank)
{
  if (!text || !*text || (blank && g_strcmp0 (text, blank) == 0) || !g_utf8_validate (text, -1, NULL))
    return;
  gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, tag, text, NULL);
}

/* What plays: the D01 replay for a D01 song and for a version-5 header under any name. */
static gchar *
codec_text (pellidor_song * song)
{
  if (pellidor_is_d01 (song) || pellidor_version (song) == 5)
    return g_strdup ("EdLib D01");
  return g_strdup_printf ("EdLib D00 version %d", pellidor_version (song));
}

/* All of a subsong's tags, the song's own among them: the base class sends the current subsong's as
 * the stream's tags and gives each entry of the table of contents its subsong's (and frees both). */
static GstTagList *
gst_pellidor_dec_get_subsong_tags (GstNonstreamAudioDecoder * dec, guint subsong)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  const gint count = subsong_count (self);
  const gchar *title;
  GstClockTime duration;
  GstTagList *tags;
  gchar *text;

  if (!self->song)
    return NULL;
  title = pellidor_title (self->song);
  tags = gst_tag_list_new (GST_TAG_TRACK_NUMBER, subsong + 1, GST_TAG_TRACK_COUNT, (guint) count, NULL);
  if (count > 1 && g_utf8_validate (title, -1, NULL)) {
    text = g_strdup_printf ("%s (%u/%d)", title, subsong + 1, count);
    gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, text, NULL);
    g_free (text);
    add_text_tag (tags, GST_TAG_ALBUM, title, PELLIDOR_BLANK_TITLE);
  } else {
    add_text_tag (tags, GST_TAG_TITLE, title, PELLIDOR_BLANK_TITLE);
  }
  add_text_tag (tags, GST_TAG_ARTIST, pellidor_author (self->song), PELLIDOR_BLANK_AUTHOR);
  add_text_tag (tags, GST_TAG_COMMENT, pellidor_comments (self->song), NULL);
  text = codec_text (self->song);
  gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, text, NULL);
  g_free (text);
  duration = subsong_duration (self, subsong);
  if (GST_CLOCK_TIME_IS_VALID (duration))
    gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, duration, NULL);
  return tags;
}

/* Looping output counts positions from the start of the pass playing. */
static gint64
pass_start (GstPellidorDec * self)
{
  if (self->output_mode != GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING || self->pass <= 1)
    return 0;
  return MAX (pass_end (self, self->pass - 1), 0);
}

static gboolean
gst_pellidor_dec_seek (GstNonstreamAudioDecoder * dec, GstClockTime * position)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  gint64 frame, start;

  if (!self->song)
    return FALSE;
  start = pass_start (self);
  frame = gst_util_uint64_scale_int_round (*position, self->rate, GST_SECOND);
  if (pellidor_seek_frame (self->song, start + frame) != PELLIDOR_OK)
    return FALSE;
  /* The base class counts samples from this time on: it must give the frame back. */
  *position = gst_util_uint64_scale_int_ceil (frame, GST_SECOND, self->rate);
  if (self->segment_done) {
    /* After SEGMENT_DONE the task waits: a seek without a flush (the next loop of a segment) wakes it. */
    GstTask *task = GST_PAD_TASK (GST_NONSTREAM_AUDIO_DECODER_SRC_PAD (self));
    self->segment_done = FALSE;
    if (task)
      gst_task_start (task);
  }
  GST_DEBUG_OBJECT (self, "at sample %" G_GINT64_FORMAT, start + frame);
  return TRUE;
}

static gboolean
gst_pellidor_dec_set_current_subsong (GstNonstreamAudioDecoder * dec, guint subsong,
    GstClockTime * initial_position)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  if (!self->song)
    return FALSE;
  if ((gint) subsong >= subsong_count (self) || pellidor_select_subsong (self->song, (int) subsong) != PELLIDOR_OK) {
    const gint current = pellidor_current_subsong (self->song);
    POST_WARNING (self, STREAM, FAILED,
        ("This song has no subsong %u (it has %d): subsong %d plays on.", subsong, subsong_count (self),
            current), (NULL));
    return FALSE;
  }
  apply_loops (self);
  *initial_position = 0;
  return TRUE;
}

static guint
gst_pellidor_dec_get_current_subsong (GstNonstreamAudioDecoder * dec)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  return self->song ? (guint) pellidor_current_subsong (self->song) : 0;
}

/* A song without subsongs still plays as one. */
static guint
gst_pellidor_dec_get_num_subsongs (GstNonstreamAudioDecoder * dec)
{
  return (guint) subsong_count (GST_PELLIDOR_DEC (dec));
}

static GstClockTime
gst_pellidor_dec_get_subsong_duration (GstNonstreamAudioDecoder * dec, guint subsong)
{
  return subsong_duration (GST_PELLIDOR_DEC (dec), subsong);
}

static gboolean
gst_pellidor_dec_set_subsong_mode (G_GNUC_UNUSED GstNonstreamAudioDecoder * dec,
    GstNonstreamAudioSubsongMode mode, GstClockTime * initial_position)
{
  *initial_position = GST_CLOCK_TIME_NONE;
  return mode != GST_NONSTREAM_AUDIO_SUBSONG_MODE_ALL;
}

static gboolean
gst_pellidor_dec_set_num_loops (GstNonstreamAudioDecoder * dec, gint num_loops)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  self->num_loops = CLAMP (num_loops, -1, MAX_PASSES - 1);
  apply_loops (self);
  update_duration (self);
  return TRUE;
}

static gint
gst_pellidor_dec_get_num_loops (GstNonstreamAudioDecoder * dec)
{
  return GST_PELLIDOR_DEC (dec)->num_loops;
}

static guint
gst_pellidor_dec_get_supported_output_modes (G_GNUC_UNUSED GstNonstreamAudioDecoder * dec)
{
  return (1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) | (1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY);
}

static gboolean
gst_pellidor_dec_set_output_mode (GstNonstreamAudioDecoder * dec,
    GstNonstreamAudioOutputMode mode, G_GNUC_UNUSED GstClockTime * current_position)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  self->output_mode = mode;
  apply_loops (self);
  update_duration (self);
  return TRUE;
}

/* A downstream linked after the load (the legacy decodebin links it while the load negotiates) is
 * asked at the first decode and whenever it asks for a reconfiguration: when it takes another rate,
 * the song opens again at that rate, at the same place. */
static void
follow_downstream_rate (GstPellidorDec * self)
{
  GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER (self);
  GstPad *src = GST_NONSTREAM_AUDIO_DECODER_SRC_PAD (self);
  GstCaps *ours, *peer, *current;
  pellidor_song *song = NULL;
  gint rate = self->rate;
  gboolean keep;
  gint64 frame;

  if (gst_pad_check_reconfigure (src))
    gst_pad_mark_reconfigure (src);     /* for the base class, which negotiates after this decode */
  else if (self->downstream_asked)
    return;
  self->downstream_asked = TRUE;
  ours = gst_static_pad_template_get_caps (&src_template);
  peer = gst_pad_peer_query_caps (src, ours);
  gst_caps_unref (ours);
  if (!peer || gst_caps_is_empty (peer) || gst_caps_is_any (peer)) {
    if (peer)
      gst_caps_unref (peer);
    return;
  }
  GST_DEBUG_OBJECT (self, "downstream takes %" GST_PTR_FORMAT, peer);
  current = gst_pad_get_current_caps (src);
  keep = current && gst_caps_can_intersect (peer, current);
  if (current)
    gst_caps_unref (current);
  if (keep) {
    gst_caps_unref (peer);
    return;
  }
  peer = gst_caps_truncate (peer);
  peer = gst_caps_make_writable (peer);
  gst_structure_fixate_field_nearest_int (gst_caps_get_structure (peer, 0), "rate", self->rate);
  gst_structure_get_int (gst_caps_get_structure (peer, 0), "rate", &rate);
  gst_caps_unref (peer);
  rate = CLAMP (rate, PELLIDOR_MIN_RATE, PELLIDOR_MAX_RATE);
  if (rate == self->rate)
    return;
  frame = gst_util_uint64_scale_int_round (pellidor_position_frame (self->song), rate, self->rate);
  if (open_song (self, rate, (guint) pellidor_current_subsong (self->song), passes (self), &song) != PELLIDOR_OK)
    return;
  if (frame > 0)
    pellidor_seek_frame (song, frame);
  GST_INFO_OBJECT (self, "downstream takes %d Hz, not %d Hz", rate, self->rate);
  pellidor_close (self->song);
  self->song = song;
  self->rate = rate;
  memset (self->pass_ends, 0, sizeof self->pass_ends);
  gst_nonstream_audio_decoder_set_output_format_simple (dec, (guint) rate, GST_AUDIO_FORMAT_S16, 1);
  update_duration (self);
}

/* Looping output: at the end of a pass that is not the last, the base class begins counting again.
 * Returns how many samples may be rendered before the pass ends. */
static gint32
next_pass (GstPellidorDec * self)
{
  GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER (self);
  gint64 end, position;

  if (self->output_mode != GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING)
    return FRAMES_PER_BUFFER;
  end = pass_end (self, self->pass);
  position = pellidor_position_frame (self->song);
  if (end > 0 && position >= end && self->pass < passes (self)) {
    ++self->pass;
    gst_nonstream_audio_decoder_handle_loop (dec, 0);
    end = pass_end (self, self->pass);
  }
  return end > position ? (gint32) MIN (end - position, FRAMES_PER_BUFFER) : FRAMES_PER_BUFFER;
}

/* At the end of the library's passes: loops that never end begin the subsong again. */
static gboolean
begin_again (GstPellidorDec * self)
{
  if (self->num_loops >= 0)
    return FALSE;
  pellidor_select_subsong (self->song, pellidor_current_subsong (self->song));
  apply_loops (self);
  if (self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING)
    gst_nonstream_audio_decoder_handle_loop (GST_NONSTREAM_AUDIO_DECODER (self), 0);
  return TRUE;
}

/* Samples left before the segment's stop (G_MAXINT32 without one). */
static gint64
samples_before_stop (GstPellidorDec * self)
{
  const GstSegment *segment = &GST_NONSTREAM_AUDIO_DECODER (self)->cur_segment;
  gint64 stop;
  if (!GST_CLOCK_TIME_IS_VALID (segment->stop))
    return G_MAXINT32;
  stop = (gint64) gst_util_uint64_scale_int_round (segment->stop, self->rate, GST_SECOND) + pass_start (self);
  return CLAMP (stop - pellidor_position_frame (self->song), 0, G_MAXINT32);
}

/* A segment seek's stop: SEGMENT_DONE instead of the end of the stream, then the task waits for the
 * next seek (an empty buffer keeps the base class from ending the stream). */
static gboolean
end_segment (GstPellidorDec * self, GstBuffer ** buffer, guint * num_samples)
{
  GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER (self);
  const gint64 stop = (gint64) dec->cur_segment.stop;
  GstPad *src = GST_NONSTREAM_AUDIO_DECODER_SRC_PAD (self);

  self->segment_done = TRUE;
  UNLOCK (self);
  gst_element_post_message (GST_ELEMENT (self),
      gst_message_new_segment_done (GST_OBJECT (self), GST_FORMAT_TIME, stop));
  gst_pad_push_event (src, gst_event_new_segment_done (GST_FORMAT_TIME, stop));
  gst_pad_pause_task (src);
  LOCK (self);
  *buffer = gst_buffer_new ();
  *num_samples = 0;
  return TRUE;
}

static gboolean
gst_pellidor_dec_decode (GstNonstreamAudioDecoder * dec, GstBuffer ** buffer, guint * num_samples)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  GstBuffer *out;
  GstMapInfo map;
  gint32 n, frames;
  gint64 left;

  if (!self->song)
    return FALSE;
  follow_downstream_rate (self);
  frames = next_pass (self);
  left = samples_before_stop (self);
  if (left == 0 && (dec->cur_segment.flags & GST_SEGMENT_FLAG_SEGMENT))
    return end_segment (self, buffer, num_samples);
  frames = (gint32) MIN (frames, left);
  out = gst_nonstream_audio_decoder_allocate_output_buffer (dec, FRAMES_PER_BUFFER * sizeof (gint16));
  if (!out || !gst_buffer_map (out, &map, GST_MAP_WRITE)) {
    if (out)
      gst_buffer_unref (out);
    return FALSE;
  }
  n = frames > 0 ? pellidor_render (self->song, (int16_t *) map.data, frames) : 0;
  /* Begins again at most once a buffer: a song with nothing to render must not spin here. */
  if (n == 0 && left > 0 && begin_again (self))
    n = pellidor_render (self->song, (int16_t *) map.data, next_pass (self));
  /* The base class sends its end of stream with the lock held, which deadlocks against a query
   * waiting for the lock while downstream (playbin) handles the event under a lock of its own: send it
   * first without the lock, so the base class's own finds the pad ended. A subsong chosen meanwhile
   * plays on. */
  if (n == 0) {
    UNLOCK (self);
    gst_pad_push_event (GST_NONSTREAM_AUDIO_DECODER_SRC_PAD (self), gst_event_new_eos ());
    LOCK (self);
    n = self->song && samples_before_stop (self) > 0 ?
        pellidor_render (self->song, (int16_t *) map.data, FRAMES_PER_BUFFER) : 0;
  }
  gst_buffer_unmap (out, &map);
  if (n <= 0) {
    gst_buffer_unref (out);
    return FALSE;
  }
  pellidor_prepare_seeks (self->song, n * PELLIDOR_PREPARE_PER_FRAME);
  gst_buffer_set_size (out, (gsize) n * sizeof (gint16));
  *buffer = out;
  *num_samples = (guint) n;
  return TRUE;
}

/* Upstream without a size (a pipe through fdsrc): the base class is told the largest song's size and
 * so reads to the end of the stream. */
static GstPadProbeReturn
answer_upstream_size (GstPad * pad, GstPadProbeInfo * info, G_GNUC_UNUSED gpointer data)
{
  GstQuery *query = GST_PAD_PROBE_INFO_QUERY (info);
  GstFormat format;
  GstPad *peer;
  gint64 size = -1;

  if (GST_QUERY_TYPE (query) != GST_QUERY_DURATION)
    return GST_PAD_PROBE_OK;
  gst_query_parse_duration (query, &format, NULL);
  if (format != GST_FORMAT_BYTES)
    return GST_PAD_PROBE_OK;
  peer = gst_pad_get_peer (pad);
  if (peer && gst_pad_query (peer, query))
    gst_query_parse_duration (query, NULL, &size);
  g_clear_object (&peer);
  if (size < 0)
    gst_query_set_duration (query, GST_FORMAT_BYTES, PELLIDOR_MAX_SONG_BYTES + 1);
  return GST_PAD_PROBE_HANDLED;
}

/* Once the song is loaded the base class ignores upstream's end of stream, without freeing it. */
static GstPadProbeReturn
drop_loaded_eos (G_GNUC_UNUSED GstPad * pad, GstPadProbeInfo * info, gpointer data)
{
  GstNonstreamAudioDecoder *dec = data;
  if (GST_EVENT_TYPE (GST_PAD_PROBE_INFO_EVENT (info)) == GST_EVENT_EOS && dec->loaded_mode)
    return GST_PAD_PROBE_DROP;
  return GST_PAD_PROBE_OK;
}

static void
gst_pellidor_dec_set_property (GObject * object, guint id, const GValue * value, GParamSpec * pspec)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (object);
  switch (id) {
    case PROP_CHANNEL_MASK:
      LOCK (self);
      self->voice_mask = g_value_get_uint (value);
      if (self->song)
        pellidor_set_voice_mask (self->song, self->voice_mask);
      UNLOCK (self);
      break;
    case PROP_CURRENT_SUBSONG:{
      /* The base class ignores a subsong the song lacks in silence: say so, and play on. */
      GParamSpec *base = g_object_class_find_property (G_OBJECT_CLASS (gst_pellidor_dec_parent_class),
          "current-subsong");
      const guint subsong = g_value_get_uint (value);
      gint count = 0, current = 0;
      LOCK (self);
      if (self->song) {
        count = subsong_count (self);
        current = pellidor_current_subsong (self->song);
      }
      UNLOCK (self);
      if (count > 0 && subsong >= (guint) count)
        GST_ELEMENT_WARNING (self, STREAM, FAILED,
            ("This song has no subsong %u (it has %d): subsong %d plays on.", subsong, count, current), (NULL));
      else
        G_OBJECT_CLASS (gst_pellidor_dec_parent_class)->set_property (object, base->param_id, value, base);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
      break;
  }
}

static void
gst_pellidor_dec_get_property (GObject * object, guint id, GValue * value, GParamSpec * pspec)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (object);
  switch (id) {
    case PROP_NUM_SUBSONGS:
      LOCK (self);
      g_value_set_uint (value, self->song ? (guint) subsong_count (self) : 0);
      UNLOCK (self);
      break;
    case PROP_CHANNEL_MASK:
      LOCK (self);
      g_value_set_uint (value, self->voice_mask);
      UNLOCK (self);
      break;
    case PROP_CURRENT_SUBSONG:{
      GParamSpec *base = g_object_class_find_property (G_OBJECT_CLASS (gst_pellidor_dec_parent_class),
          "current-subsong");
      G_OBJECT_CLASS (gst_pellidor_dec_parent_class)->get_property (object, base->param_id, value, base);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
      break;
  }
}

static GstStateChangeReturn
gst_pellidor_dec_change_state (GstElement * element, GstStateChange transition)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (element);
  GstStateChangeReturn r =
      GST_ELEMENT_CLASS (gst_pellidor_dec_parent_class)->change_state (element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    LOCK (self);
    close_song (self);
    UNLOCK (self);
  }
  return r;
}

static void
gst_pellidor_dec_finalize (GObject * object)
{
  close_song (GST_PELLIDOR_DEC (object));
  G_OBJECT_CLASS (gst_pellidor_dec_parent_class)->finalize (object);
}

static void
gst_pellidor_dec_class_init (GstPellidorDecClass * klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstNonstreamAudioDecoderClass *dec_class = GST_NONSTREAM_AUDIO_DECODER_CLASS (klass);

  GST_DEBUG_CATEGORY_INIT (pellidordec_debug, "pellidordec", 0, "D00 and D01 song decoder");

  object_class->set_property = gst_pellidor_dec_set_property;
  object_class->get_property = gst_pellidor_dec_get_property;
  object_class->finalize = gst_pellidor_dec_finalize;
  g_object_class_install_property (object_class, PROP_NUM_SUBSONGS,
      g_param_spec_uint ("num-subsongs", "Number of subsongs",
          "Subsongs of the loaded song (0 before a song is loaded)", 0, 255, 0,
          G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_override_property (object_class, PROP_CURRENT_SUBSONG, "current-subsong");
  g_object_class_install_property (object_class, PROP_CHANNEL_MASK,
      g_param_spec_uint ("channel-mask", "Channel mask",
          "The voices heard, one bit each: FM channels 1-9 in bits 0-8, the sampled voice in bit 9, "
          "the rhythm instruments bass drum, snare, tom-tom, cymbal and hi-hat in bits 10-14",
          0, PELLIDOR_VOICES_ALL, PELLIDOR_VOICES_ALL,
          G_PARAM_READWRITE | GST_PARAM_MUTABLE_PLAYING | G_PARAM_STATIC_STRINGS));

  element_class->change_state = gst_pellidor_dec_change_state;
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "D00/D01 song decoder",
      "Codec/Decoder/Audio",
      "Plays EdLib D00 and D01 songs (OPL2 FM music) on an emulated YM3812",
      "The Pellidor developers");

  dec_class->loads_from_sinkpad = TRUE;
  dec_class->load_from_buffer = gst_pellidor_dec_load_from_buffer;
  dec_class->get_subsong_tags = gst_pellidor_dec_get_subsong_tags;
  dec_class->seek = gst_pellidor_dec_seek;
  dec_class->set_current_subsong = gst_pellidor_dec_set_current_subsong;
  dec_class->get_current_subsong = gst_pellidor_dec_get_current_subsong;
  dec_class->get_num_subsongs = gst_pellidor_dec_get_num_subsongs;
  dec_class->get_subsong_duration = gst_pellidor_dec_get_subsong_duration;
  dec_class->set_subsong_mode = gst_pellidor_dec_set_subsong_mode;
  dec_class->set_num_loops = gst_pellidor_dec_set_num_loops;
  dec_class->get_num_loops = gst_pellidor_dec_get_num_loops;
  dec_class->get_supported_output_modes = gst_pellidor_dec_get_supported_output_modes;
  dec_class->set_output_mode = gst_pellidor_dec_set_output_mode;
  dec_class->decode = gst_pellidor_dec_decode;
}

static void
gst_pellidor_dec_init (GstPellidorDec * self)
{
  self->rate = DEFAULT_RATE;
  self->num_loops = DEFAULT_NUM_LOOPS;
  self->output_mode = GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
  self->voice_mask = PELLIDOR_VOICES_ALL;
  /* The base class hands its count to the load: two passes unless asked otherwise. */
  GST_NONSTREAM_AUDIO_DECODER (self)->num_loops = DEFAULT_NUM_LOOPS;
  gst_pad_add_probe (GST_NONSTREAM_AUDIO_DECODER_SINK_PAD (self), GST_PAD_PROBE_TYPE_QUERY_UPSTREAM | GST_PAD_PROBE_TYPE_PUSH,
      answer_upstream_size, NULL, NULL);
  gst_pad_add_probe (GST_NONSTREAM_AUDIO_DECODER_SINK_PAD (self), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      drop_loaded_eos, self, NULL);
}
