/* pellidordec: renders D00 and D01 songs through libpellidor on GStreamer's non-stream audio decoder,
 * which loads the whole file and owns segments, seeks, loop modes and the table of contents. */
#include <gio/gio.h>
#include <gst/audio/gstnonstreamaudiodecoder.h>
#include <gst/tag/tag.h>

#include "pellidor/pellidor.h"
#include "plugin.h"

GST_DEBUG_CATEGORY_STATIC (pellidordec_debug);
#define GST_CAT_DEFAULT pellidordec_debug

#define DEFAULT_RATE 44100
#define DEFAULT_NUM_LOOPS 1     /* two passes, as the command plays a song */
#define MAX_NUM_LOOPS 9         /* the library plays at most ten passes */
#define FRAMES_PER_BUFFER 1024

/* The library's stand-ins for blank header texts. */
#define BLANK_TITLE "Untitled"
#define BLANK_AUTHOR "Unknown Composer"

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
  gint32 rate;
  gint num_loops;               /* as the base class counts: passes after the first, -1 for ever */
  GstNonstreamAudioOutputMode output_mode;
  gint loops_done;              /* looping output: passes begun again so far */
};

enum
{
  PROP_0,
  PROP_NUM_SUBSONGS
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS (PELLIDOR_MEDIA_TYPE));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/x-raw, format = (string) " GST_AUDIO_NE (S16)
        ", layout = (string) interleaved, channels = (int) 1"
        ", rate = (int) [ 8000, 192000 ]"));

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

/* The library's loop count for the base class's loops and output mode: looping output plays one pass
 * at a time and begins it again itself, as does steady output that loops for ever after ten. */
static void
apply_loops (GstPellidorDec * self)
{
  gint passes = self->num_loops + 1;
  if (self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING)
    passes = 1;
  else if (self->num_loops < 0)
    passes = MAX_NUM_LOOPS + 1;
  if (self->song)
    pellidor_set_loop_count (self->song, passes);
}

/* A subsong's duration: every pass in steady output, one pass when the position goes back to the
 * start of each or the loops never end. */
static GstClockTime
subsong_duration (GstPellidorDec * self, guint subsong)
{
  gint64 frames;
  if (!self->song)
    return GST_CLOCK_TIME_NONE;
  frames = pellidor_subsong_length_frames (self->song, (int) subsong);
  if (self->num_loops < 0)
    frames /= pellidor_loop_count (self->song);
  if (frames <= 0)
    return GST_CLOCK_TIME_NONE;
  return gst_util_uint64_scale_int (frames, GST_SECOND, self->rate);
}

/* After a change of the loops: the base class keeps the duration it answers queries with. */
static void
update_duration (GstPellidorDec * self)
{
  GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER (self);
  if (!self->song)
    return;
  dec->subsong_duration = subsong_duration (self,
      (guint) pellidor_current_subsong (self->song));
  UNLOCK (self);
  gst_element_post_message (GST_ELEMENT (self),
      gst_message_new_duration_changed (GST_OBJECT (self)));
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

/* A D01 song's samples: the sample file beside the song, else the built-in one the library picked by
 * the song's name, else none, with a warning naming the file looked for. */
static void
load_samples (GstPellidorDec * self, GFile * song_file)
{
  static const char *const sources[] = { "none", "sample file", "built-in" };
  gchar *song_name, *sample_name, *shown;
  GFile *parent, *sample_file;
  GError *error = NULL;
  gchar *data = NULL;
  gsize size = 0;
  gsize length;

  if (!song_file) {
    if (pellidor_sample_source (self->song) == PELLIDOR_SAMPLES_NONE)
      POST_WARNING (self, RESOURCE, NOT_FOUND,
          ("This D01 song plays without its samples: its location is unknown, so its sample file "
              "cannot be looked for."), (NULL));
    return;
  }
  song_name = g_file_get_basename (song_file);
  length = pellidor_sample_file_name (song_name, NULL, 0);
  sample_name = g_malloc (length + 1);
  pellidor_sample_file_name (song_name, sample_name, length + 1);
  parent = g_file_get_parent (song_file);
  sample_file = parent ? g_file_get_child (parent, sample_name) : NULL;
  shown = sample_file ? g_file_get_parse_name (sample_file) : g_strdup (sample_name);

  if (sample_file && g_file_load_contents (sample_file, NULL, &data, &size, NULL, &error)) {
    const int r = pellidor_attach_samples (self->song, data, size);
    if (r != PELLIDOR_OK)
      g_set_error (&error, GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE, "%s",
          pellidor_error_message (r));
    g_free (data);
  } else if (!error) {
    g_set_error_literal (&error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no folder");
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
  g_clear_object (&sample_file);
  g_clear_object (&parent);
  g_free (sample_name);
  g_free (song_name);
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

static gboolean
gst_pellidor_dec_load_from_buffer (GstNonstreamAudioDecoder * dec, GstBuffer * source,
    guint initial_subsong, G_GNUC_UNUSED GstNonstreamAudioSubsongMode initial_subsong_mode,
    GstClockTime * initial_position, GstNonstreamAudioOutputMode * initial_output_mode,
    gint * initial_num_loops)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  GstAudioFormat format = GST_AUDIO_FORMAT_S16;
  gint rate = DEFAULT_RATE, channels = 1;
  gchar *name = NULL;
  GFile *file = query_location (self, &name);
  GstMapInfo map;
  int r;

  /* Without a location, a name ending in .d01 makes the D01 song the typefinder saw. */
  if (!name && caps_say_d01 (self))
    name = g_strdup ("song.d01");
  /* Only the rate is ours to choose (the base class fills in nothing unless given all three). */
  gst_nonstream_audio_decoder_get_downstream_info (dec, &format, &rate, &channels);
  self->rate = CLAMP (rate, PELLIDOR_MIN_RATE, PELLIDOR_MAX_RATE);

  if (!gst_buffer_map (source, &map, GST_MAP_READ)) {
    POST_ERROR (self, RESOURCE, READ, (NULL), ("the song's data cannot be read"));
    g_clear_object (&file);
    g_free (name);
    return FALSE;
  }
  r = map.size ? pellidor_open_memory (map.data, map.size, name, self->rate, &self->song)
      : PELLIDOR_ERROR_INVALID;
  gst_buffer_unmap (source, &map);
  if (r != PELLIDOR_OK) {
    POST_ERROR (self, STREAM, DECODE, ("This is not a D00 or D01 song that can be played."),
        ("%s", pellidor_error_message (r)));
    g_clear_object (&file);
    g_free (name);
    return FALSE;
  }
  if (pellidor_is_d01 (self->song))
    load_samples (self, file);
  g_clear_object (&file);
  g_free (name);

  if (initial_subsong > 0 && pellidor_select_subsong (self->song, (int) initial_subsong) != PELLIDOR_OK)
    pellidor_select_subsong (self->song, 0);
  self->num_loops = CLAMP (*initial_num_loops, -1, MAX_NUM_LOOPS);
  *initial_num_loops = self->num_loops;
  self->output_mode = *initial_output_mode;
  self->loops_done = 0;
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

/* A header text as a tag, in UTF-8; the library's stand-in for a blank one is left out. */
static void
add_text_tag (GstTagList * tags, const gchar * tag, const gchar * text, const gchar * blank)
{
  const gchar *env[] = { "GST_TAG_ENCODING", NULL };
  gchar *utf8;
  if (!text || !*text || (blank && g_strcmp0 (text, blank) == 0))
    return;
  utf8 = gst_tag_freeform_string_to_utf8 (text, -1, env);
  if (utf8 && *utf8)
    gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, tag, utf8, NULL);
  g_free (utf8);
}

static GstTagList *
gst_pellidor_dec_get_main_tags (GstNonstreamAudioDecoder * dec)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  GstTagList *tags;
  gchar *codec;
  GstClockTime duration;

  if (!self->song)
    return NULL;
  tags = gst_tag_list_new_empty ();
  add_text_tag (tags, GST_TAG_TITLE, pellidor_title (self->song), BLANK_TITLE);
  add_text_tag (tags, GST_TAG_ARTIST, pellidor_author (self->song), BLANK_AUTHOR);
  add_text_tag (tags, GST_TAG_COMMENT, pellidor_comments (self->song), NULL);
  codec = pellidor_is_d01 (self->song) ? g_strdup ("EdLib D01")
      : g_strdup_printf ("EdLib D00 version %d", pellidor_version (self->song));
  gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_AUDIO_CODEC, codec, NULL);
  g_free (codec);
  duration = subsong_duration (self, (guint) pellidor_current_subsong (self->song));
  if (GST_CLOCK_TIME_IS_VALID (duration))
    gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, duration, NULL);
  return tags;
}

static GstTagList *
gst_pellidor_dec_get_subsong_tags (GstNonstreamAudioDecoder * dec, guint subsong)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  GstTagList *tags;
  GstClockTime duration = subsong_duration (self, subsong);

  if (!self->song)
    return NULL;
  tags = gst_tag_list_new (GST_TAG_TRACK_NUMBER, subsong + 1, GST_TAG_TRACK_COUNT,
      (guint) MAX (pellidor_subsong_count (self->song), 1), NULL);
  if (GST_CLOCK_TIME_IS_VALID (duration))
    gst_tag_list_add (tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, duration, NULL);
  return tags;
}

static gboolean
gst_pellidor_dec_seek (GstNonstreamAudioDecoder * dec, GstClockTime * position)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  gint64 frame;

  if (!self->song)
    return FALSE;
  frame = gst_util_uint64_scale_int_round (*position, self->rate, GST_SECOND);
  if (pellidor_seek_frame (self->song, frame) != PELLIDOR_OK)
    return FALSE;
  /* The base class counts samples from this time down: it must give the frame back. */
  *position = gst_util_uint64_scale_int_ceil (frame, GST_SECOND, self->rate);
  GST_DEBUG_OBJECT (self, "at sample %" G_GINT64_FORMAT, frame);
  return TRUE;
}

static gboolean
gst_pellidor_dec_set_current_subsong (GstNonstreamAudioDecoder * dec, guint subsong,
    GstClockTime * initial_position)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  if (!self->song || pellidor_select_subsong (self->song, (int) subsong) != PELLIDOR_OK)
    return FALSE;
  self->loops_done = 0;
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
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  return self->song ? (guint) MAX (pellidor_subsong_count (self->song), 1) : 1;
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
  self->num_loops = CLAMP (num_loops, -1, MAX_NUM_LOOPS);
  self->loops_done = 0;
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
  self->loops_done = 0;
  apply_loops (self);
  update_duration (self);
  return TRUE;
}

/* At the end of the last pass the library renders nothing more: begin the subsong again, as it began,
 * when the loops go on. */
static gboolean
begin_again (GstPellidorDec * self)
{
  GstNonstreamAudioDecoder *dec = GST_NONSTREAM_AUDIO_DECODER (self);
  if (self->output_mode == GST_NONSTREAM_AUDIO_OUTPUT_MODE_LOOPING) {
    if (self->num_loops >= 0 && self->loops_done >= self->num_loops)
      return FALSE;
    ++self->loops_done;
    pellidor_select_subsong (self->song, pellidor_current_subsong (self->song));
    gst_nonstream_audio_decoder_handle_loop (dec, 0);
    return TRUE;
  }
  if (self->num_loops >= 0)
    return FALSE;
  pellidor_select_subsong (self->song, pellidor_current_subsong (self->song));
  return TRUE;
}

static gboolean
gst_pellidor_dec_decode (GstNonstreamAudioDecoder * dec, GstBuffer ** buffer, guint * num_samples)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (dec);
  GstBuffer *out;
  GstMapInfo map;
  gint32 n;

  if (!self->song)
    return FALSE;
  out = gst_nonstream_audio_decoder_allocate_output_buffer (dec,
      FRAMES_PER_BUFFER * sizeof (gint16));
  if (!out || !gst_buffer_map (out, &map, GST_MAP_WRITE)) {
    if (out)
      gst_buffer_unref (out);
    return FALSE;
  }
  n = pellidor_render (self->song, (int16_t *) map.data, FRAMES_PER_BUFFER);
  /* Begins again at most once a buffer: a song with nothing to render must not spin here. */
  if (n == 0 && begin_again (self))
    n = pellidor_render (self->song, (int16_t *) map.data, FRAMES_PER_BUFFER);
  /* The base class sends its end of stream with the lock held, which deadlocks against a query
   * waiting for the lock while downstream (playbin) handles the event under a lock of its own: send it
   * first without the lock, so the base class's own finds the pad ended. A subsong chosen meanwhile
   * plays on. */
  if (n == 0) {
    UNLOCK (self);
    gst_pad_push_event (GST_NONSTREAM_AUDIO_DECODER_SRC_PAD (self), gst_event_new_eos ());
    LOCK (self);
    n = self->song ? pellidor_render (self->song, (int16_t *) map.data, FRAMES_PER_BUFFER) : 0;
  }
  gst_buffer_unmap (out, &map);
  if (n <= 0) {
    gst_buffer_unref (out);
    return FALSE;
  }
  gst_buffer_set_size (out, (gsize) n * sizeof (gint16));
  *buffer = out;
  *num_samples = (guint) n;
  return TRUE;
}

static void
gst_pellidor_dec_get_property (GObject * object, guint id, GValue * value, GParamSpec * pspec)
{
  GstPellidorDec *self = GST_PELLIDOR_DEC (object);
  switch (id) {
    case PROP_NUM_SUBSONGS:
      LOCK (self);
      g_value_set_uint (value, self->song ? (guint) MAX (pellidor_subsong_count (self->song), 1) : 0);
      UNLOCK (self);
      break;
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
    pellidor_close (self->song);
    self->song = NULL;
    UNLOCK (self);
  }
  return r;
}

static void
gst_pellidor_dec_finalize (GObject * object)
{
  pellidor_close (GST_PELLIDOR_DEC (object)->song);
  G_OBJECT_CLASS (gst_pellidor_dec_parent_class)->finalize (object);
}

static void
gst_pellidor_dec_class_init (GstPellidorDecClass * klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstNonstreamAudioDecoderClass *dec_class = GST_NONSTREAM_AUDIO_DECODER_CLASS (klass);

  GST_DEBUG_CATEGORY_INIT (pellidordec_debug, "pellidordec", 0, "D00 and D01 song decoder");

  object_class->get_property = gst_pellidor_dec_get_property;
  object_class->finalize = gst_pellidor_dec_finalize;
  g_object_class_install_property (object_class, PROP_NUM_SUBSONGS,
      g_param_spec_uint ("num-subsongs", "Number of subsongs",
          "Subsongs of the loaded song (0 before a song is loaded)", 0, 255, 0,
          G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));

  element_class->change_state = gst_pellidor_dec_change_state;
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "D00/D01 song decoder",
      "Codec/Decoder/Audio",
      "Plays EdLib D00 and D01 songs (OPL2 FM music) on an emulated YM3812",
      "The Pellidor developers");

  dec_class->loads_from_sinkpad = TRUE;
  dec_class->load_from_buffer = gst_pellidor_dec_load_from_buffer;
  dec_class->get_main_tags = gst_pellidor_dec_get_main_tags;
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
  /* The base class hands its count to the load: two passes unless asked otherwise. */
  GST_NONSTREAM_AUDIO_DECODER (self)->num_loops = DEFAULT_NUM_LOOPS;
}
