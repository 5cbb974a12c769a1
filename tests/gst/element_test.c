/* pellidordec in pipelines ending in appsink, against the library's continuous render of the same
 * song: the typefinder's answers, the seek table through playbin, segment seeks, durations, the
 * channel mask changed while playing, and a subsong the song lacks.
 *   gst_element_test GROUP SOURCE_DIR SHARED_DIR WORK_DIR
 * Exits 0 when every check passes, 1 when one fails, 77 when GStreamer's plug-ins or every song of
 * the group are absent. */
#include <glib/gstdio.h>
#include <gst/app/gstappsink.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

#include "pellidor/pellidor.h"

static const char *source_dir, *shared_dir, *work_dir;
static int failures, checks;

#define CHECK(ok, ...) \
  do { \
    ++checks; \
    if (!(ok)) { \
      ++failures; \
      printf ("FAIL (line %d): ", __LINE__); \
      printf (__VA_ARGS__); \
      printf ("\n"); \
    } \
  } while (0)

/* A song of the tree or of the shared material, or NULL when absent. */
static gchar *
song_path (const char *name)
{
  const char *folders[] = { "examples", "tests/fixtures", NULL };
  for (int i = 0; folders[i]; ++i) {
    gchar *path = g_build_filename (source_dir, folders[i], name, NULL);
    if (g_file_test (path, G_FILE_TEST_EXISTS))
      return path;
    g_free (path);
  }
  for (int i = 0; i < 2; ++i) {
    gchar *path = g_build_filename (shared_dir, i ? "corpus" : "songs", name, NULL);
    if (g_file_test (path, G_FILE_TEST_EXISTS))
      return path;
    g_free (path);
  }
  printf ("skipped: %s is absent\n", name);
  return NULL;
}

/* The library's continuous render of a subsong, the voice mask in force from sample mask_from on. */
typedef struct
{
  gint16 *samples;
  gint64 frames;
} Render;

static Render
render (const char *path, gint rate, gint subsong, gint passes, guint mask, gint64 mask_from)
{
  Render r = { NULL, 0 };
  pellidor_song *song;
  gint64 capacity = 1 << 20;
  if (pellidor_open_file (path, rate, &song) != PELLIDOR_OK)
    return r;
  pellidor_select_subsong (song, subsong);
  pellidor_set_loop_count (song, passes);
  r.samples = g_new (gint16, capacity);
  for (;;) {
    gint32 want = 4096, n;
    if (mask_from >= r.frames && mask_from < r.frames + want)
      want = (gint32) MAX (mask_from - r.frames, 1);
    if (r.frames == mask_from)
      pellidor_set_voice_mask (song, mask);
    if (r.frames + want > capacity)
      r.samples = g_renew (gint16, r.samples, capacity *= 2);
    n = pellidor_render (song, r.samples + r.frames, want);
    if (n <= 0)
      break;
    r.frames += n;
  }
  pellidor_close (song);
  return r;
}

static gint64
length_frames (const char *path, gint rate, gint subsong, gint passes)
{
  pellidor_song *song;
  gint64 frames = -1;
  if (pellidor_open_file (path, rate, &song) == PELLIDOR_OK) {
    pellidor_set_loop_count (song, passes);
    frames = pellidor_subsong_length_frames (song, subsong);
    pellidor_close (song);
  }
  return frames;
}

/* ---- pipelines ---------------------------------------------------------------------------------- */

typedef struct
{
  GstElement *pipeline, *sink, *decoder;
  GstClockTime first_pts;
} Pipe;

static Pipe
pipe_open (const char *description)
{
  Pipe p = { NULL, NULL, NULL, GST_CLOCK_TIME_NONE };
  GError *error = NULL;
  p.pipeline = gst_parse_launch (description, &error);
  if (error) {
    printf ("cannot build %s: %s\n", description, error->message);
    g_error_free (error);
  }
  p.sink = gst_bin_get_by_name (GST_BIN (p.pipeline), "sink");
  p.decoder = gst_bin_get_by_name (GST_BIN (p.pipeline), "dec");
  return p;
}

static void
pipe_close (Pipe * p)
{
  gst_element_set_state (p->pipeline, GST_STATE_NULL);
  g_clear_object (&p->sink);
  g_clear_object (&p->decoder);
  gst_object_unref (p->pipeline);
}

/* Waits for a message of one of the types; NULL after the timeout or on an error. */
static GstMessage *
pipe_wait (Pipe * p, GstMessageType types, GstClockTime timeout)
{
  GstBus *bus = gst_element_get_bus (p->pipeline);
  GstMessage *m = gst_bus_timed_pop_filtered (bus, timeout, types | GST_MESSAGE_ERROR);
  gst_object_unref (bus);
  if (m && GST_MESSAGE_TYPE (m) == GST_MESSAGE_ERROR && !(types & GST_MESSAGE_ERROR)) {
    GError *error;
    gst_message_parse_error (m, &error, NULL);
    printf ("error: %s\n", error->message);
    g_error_free (error);
    gst_message_unref (m);
    return NULL;
  }
  return m;
}

static gboolean
pipe_state (Pipe * p, GstState state)
{
  return gst_element_set_state (p->pipeline, state) != GST_STATE_CHANGE_FAILURE
      && gst_element_get_state (p->pipeline, NULL, NULL, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
}

/* Pulls whole buffers until max samples (all when max < 0) or the end of the stream; with cut, the
 * samples past max are left out. The first buffer's time goes to first_pts. */
static GByteArray *
pipe_pull (Pipe * p, gint64 max, gboolean cut)
{
  GByteArray *out = g_byte_array_new ();
  p->first_pts = GST_CLOCK_TIME_NONE;
  while (max < 0 || (gint64) out->len < max * 2) {
    GstSample *sample = gst_app_sink_try_pull_sample (GST_APP_SINK (p->sink), 20 * GST_SECOND);
    GstBuffer *buffer;
    GstMapInfo map;
    if (!sample)
      break;
    buffer = gst_sample_get_buffer (sample);
    if (out->len == 0)
      p->first_pts = GST_BUFFER_PTS (buffer);
    gst_buffer_map (buffer, &map, GST_MAP_READ);
    g_byte_array_append (out, map.data, (guint) map.size);
    gst_buffer_unmap (buffer, &map);
    gst_sample_unref (sample);
  }
  if (cut && max >= 0 && (gint64) out->len > max * 2)
    g_byte_array_set_size (out, (guint) (max * 2));
  return out;
}

/* The samples against the reference's from sample at on, as many as were pulled. */
static void
check_from (const char *what, GByteArray * got, const Render * ref, gint64 at, gint64 expected_count)
{
  const gint64 n = got->len / 2;
  gint64 first = -1;
  for (gint64 i = 0; i < n && first < 0; ++i)
    if (at + i >= ref->frames || ((gint16 *) got->data)[i] != ref->samples[at + i])
      first = i;
  CHECK (n == expected_count && first < 0, "%s: %" G_GINT64_FORMAT " samples (expected %" G_GINT64_FORMAT
      "), first difference at %" G_GINT64_FORMAT, what, n, expected_count, first);
}

static gchar *
file_pipeline (const char *path, gint rate, const char *properties)
{
  return g_strdup_printf ("filesrc location=\"%s\" ! pellidordec name=dec %s ! audio/x-raw,rate=%d ! "
      "appsink name=sink sync=false", path, properties, rate);
}

/* ---- groups ------------------------------------------------------------------------------------- */

/* Typefinding as a file source gives it: random access and a known length. */
static GstFlowReturn
get_range (GstObject * obj, G_GNUC_UNUSED GstObject * parent, guint64 offset, guint length, GstBuffer ** buffer)
{
  GBytes *bytes = g_object_get_data (G_OBJECT (obj), "bytes");
  gsize size;
  const guint8 *data = g_bytes_get_data (bytes, &size);
  if (offset >= size)
    return GST_FLOW_EOS;
  length = (guint) MIN (length, size - offset);
  *buffer = gst_buffer_new_memdup (data + offset, length);
  return GST_FLOW_OK;
}

static GstCaps *
type_find (const guint8 * data, gsize size, GstTypeFindProbability * probability)
{
  GstElement *holder = gst_element_factory_make ("fakesrc", NULL);
  GstCaps *caps;
  g_object_set_data_full (G_OBJECT (holder), "bytes", g_bytes_new (data, size), (GDestroyNotify) g_bytes_unref);
  caps = gst_type_find_helper_get_range (GST_OBJECT (holder), NULL, get_range, size, NULL, probability);
  gst_object_unref (holder);
  return caps;
}

/* The typefinder on whole files: signed songs certain, old-layout songs at most likely, a version
 * only a D01 song may have a possibility marked d01, non-songs not ours. */
static void
group_typefind (void)
{
  gchar *demo_path = song_path ("demo.d00"), *old_path = song_path ("v0_duration.d00");
  gchar *samples_path = song_path ("d01_samples.s01");
  gchar *demo = NULL, *old = NULL, *samples = NULL;
  gsize demo_size = 0, old_size = 0, samples_size = 0;
  guint8 zeros[4096] = { 0 }, zone[4096] = { 0 };
  static const guint8 zone_header[] = { 0x01, 0x00, 0x04, 0x54, 0x5A, 0x44, 0x42, 0x00, 0x01, 0x00, 0x05 };
  struct
  {
    const char *what;
    const guint8 *data;
    gsize size;
    gint max_probability;       /* 0: not ours */
    gint min_probability;
    gboolean d01;
  } cases[16];
  guint8 *v9, *tick0, *v5;
  gint n = 0;

  g_file_get_contents (demo_path, &demo, &demo_size, NULL);
  memcpy (zone, zone_header, sizeof zone_header);
  v9 = g_memdup2 (demo, demo_size);
  v9[7] = 9;
  v5 = g_memdup2 (demo, demo_size);
  v5[7] = 5;
  tick0 = g_memdup2 (demo, demo_size);
  tick0[8] = 0;
#define CASE(w, d, s, hi, lo, d1) cases[n++] = (typeof (cases[0])) { w, d, s, hi, lo, d1 }
  CASE ("a signed song", (guint8 *) demo, demo_size, GST_TYPE_FIND_MAXIMUM, GST_TYPE_FIND_MAXIMUM, FALSE);
  CASE ("a signed version-5 song", v5, demo_size, GST_TYPE_FIND_MAXIMUM, GST_TYPE_FIND_MAXIMUM, TRUE);
  CASE ("a version only a D01 song may have", v9, demo_size, GST_TYPE_FIND_POSSIBLE, GST_TYPE_FIND_POSSIBLE, TRUE);
  CASE ("a tick rate of 0", tick0, demo_size, 0, 0, FALSE);
  CASE ("4 KiB of zeros", zeros, sizeof zeros, 0, 0, FALSE);
  CASE ("a time-zone database's header", zone, sizeof zone, 0, 0, FALSE);
  if (old_path && g_file_get_contents (old_path, &old, &old_size, NULL))
    CASE ("an old-layout song", (guint8 *) old, old_size, GST_TYPE_FIND_LIKELY, GST_TYPE_FIND_POSSIBLE, FALSE);
  if (samples_path && g_file_get_contents (samples_path, &samples, &samples_size, NULL))
    CASE ("a sample file", (guint8 *) samples, samples_size, 0, 0, FALSE);
#undef CASE
  for (gint i = 0; i < n; ++i) {
    GstTypeFindProbability probability = 0;
    GstCaps *caps = type_find (cases[i].data, cases[i].size, &probability);
    GstStructure *s = caps ? gst_caps_get_structure (caps, 0) : NULL;
    const gboolean ours = s && gst_structure_has_name (s, "audio/x-d00");
    gboolean d01 = FALSE;
    if (ours)
      gst_structure_get_boolean (s, "d01", &d01);
    if (cases[i].max_probability == 0)
      CHECK (!ours, "typefind: %s is not a song, found with %d", cases[i].what, probability);
    else
      CHECK (ours && (gint) probability <= cases[i].max_probability
          && (gint) probability >= cases[i].min_probability && d01 == cases[i].d01,
          "typefind: %s: %s with %d (expected %d to %d, d01 %d)", cases[i].what,
          caps ? gst_structure_get_name (s) : "nothing", probability, cases[i].min_probability,
          cases[i].max_probability, cases[i].d01);
    if (caps)
      gst_caps_unref (caps);
  }
  g_free (v9);
  g_free (v5);
  g_free (tick0);
  g_free (demo);
  g_free (old);
  g_free (samples);
  g_free (demo_path);
  g_free (old_path);
  g_free (samples_path);
}

/* Exact seeks through playbin into appsink: after each seek the samples are the continuous render's
 * from the target on, and the first buffer carries the target's time. */
static void
seek_table (const char *name, gint rate)
{
  gchar *path = song_path (name), *uri, *description;
  const gint passes = 2;
  gint tick_rate;
  gint64 one_pass, end, tick;
  Render ref;
  Pipe p;
  pellidor_song *song;

  if (!path || pellidor_open_file (path, rate, &song) != PELLIDOR_OK) {
    g_free (path);
    return;
  }
  tick_rate = pellidor_tick_rate (song);
  pellidor_close (song);
  one_pass = length_frames (path, rate, 0, 1);
  ref = render (path, rate, 0, passes, PELLIDOR_VOICES_ALL, -1);
  end = ref.frames;
  tick = gst_util_uint64_scale_int_round (1, rate, tick_rate);
  {
    /* target, samples read after it (0: the next seek follows at once) */
    const gint64 table[][2] = {
      {gst_util_uint64_scale_int_round (10, rate, tick_rate), 2048},    /* a tick boundary, none read before */
      {tick / 3, 2048},         /* inside the first tick, backwards */
      {one_pass - 300, 4096},   /* across the end of the first pass */
      {one_pass + 77, 0},
      {gst_util_uint64_scale_int_round (40, rate, tick_rate) + 1, 2048},        /* backwards, none read */
      {end - 1, 1},             /* the last sample */
      {0, 4096},                /* the start */
      {one_pass + 5000, 2048},  /* forwards into the second pass */
    };
    uri = gst_filename_to_uri (path, NULL);
    description = g_strdup_printf ("playbin uri=\"%s\" flags=audio+native-audio audio-sink=\"appsink name=sink "
        "sync=false caps=audio/x-raw,format=S16LE,channels=1,rate=%d\"", uri, rate);
    p = pipe_open (description);
    g_object_get (p.pipeline, "audio-sink", &p.sink, NULL);
    CHECK (pipe_state (&p, GST_STATE_PAUSED), "%s: playbin prerolls", name);
    /* Two passes, as the library plays after opening. */
    gst_element_set_state (p.pipeline, GST_STATE_PLAYING);
    for (gsize i = 0; i < G_N_ELEMENTS (table); ++i) {
      const gint64 target = table[i][0];
      const GstClockTime t = gst_util_uint64_scale_int_ceil (target, GST_SECOND, rate);
      gchar *what = g_strdup_printf ("%s at %d Hz, seek %zu to sample %" G_GINT64_FORMAT, name, rate, i, target);
      GByteArray *got;
      CHECK (gst_element_seek_simple (p.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, t),
          "%s: the seek is taken", what);
      if (table[i][1] == 0) {
        g_free (what);
        continue;
      }
      got = pipe_pull (&p, table[i][1], TRUE);
      check_from (what, got, &ref, target, MIN (table[i][1], end - target));
      /* The sample's time, as continuous playback stamps it. */
      CHECK (p.first_pts == gst_util_uint64_scale_int (target, GST_SECOND, rate),
          "%s: the first buffer at %" GST_TIME_FORMAT, what, GST_TIME_ARGS (p.first_pts));
      g_byte_array_unref (got);
      g_free (what);
    }
    pipe_close (&p);
    g_free (description);
    g_free (uri);
  }
  g_free (ref.samples);
  g_free (path);
}

/* Sanitizer builds run ten times slower: the long tables keep one case of each kind. */
static gboolean
short_tables (void)
{
  return g_getenv ("PELLIDOR_SHORT_TABLES") != NULL;
}

static void
group_seeks (void)
{
  const char *songs[] = { "demo.d00", "d01_samples.d01", "d_runnin_v2.d00" };
  for (gsize i = 0; i < (short_tables ()? 2 : G_N_ELEMENTS (songs)); ++i) {
    seek_table (songs[i], i == 1 ? 48000 : 44100);
    if (!short_tables ())
      seek_table (songs[i], i == 1 ? 44100 : 48000);
  }
}

/* A segment seek from 10 to 12 s gives exactly those 2 s and ends with SEGMENT_DONE, not EOS; a
 * segment seek without a flush then goes on from there. */
static void
group_segment (void)
{
  const gint rate = 44100;
  gchar *path = song_path ("demo.d00"), *description;
  GstMessage *m;
  GByteArray *got;
  Render ref;
  Pipe p;

  if (!path)
    return;
  ref = render (path, rate, 0, 2, PELLIDOR_VOICES_ALL, -1);
  description = file_pipeline (path, rate, "");
  p = pipe_open (description);
  CHECK (pipe_state (&p, GST_STATE_PAUSED), "prerolls");
  CHECK (gst_element_seek (p.pipeline, 1.0, GST_FORMAT_TIME,
          GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_ACCURATE,
          GST_SEEK_TYPE_SET, 10 * GST_SECOND, GST_SEEK_TYPE_SET, 12 * GST_SECOND), "the segment seek is taken");
  gst_element_set_state (p.pipeline, GST_STATE_PLAYING);
  /* The second segment follows the first without a flush, as a player looping a section does. */
  for (gint second = 10; second <= 12; second += 2) {
    gchar *what = g_strdup_printf ("the segment from %d s", second);
    GstSample *sample;
    m = pipe_wait (&p, GST_MESSAGE_SEGMENT_DONE | GST_MESSAGE_EOS, 30 * GST_SECOND);
    CHECK (m && GST_MESSAGE_TYPE (m) == GST_MESSAGE_SEGMENT_DONE, "%s ends with SEGMENT_DONE, not %s", what,
        m ? GST_MESSAGE_TYPE_NAME (m) : "nothing");
    if (m)
      gst_message_unref (m);
    got = g_byte_array_new ();
    while ((sample = gst_app_sink_try_pull_sample (GST_APP_SINK (p.sink), GST_SECOND / 4))) {
      GstMapInfo map;
      gst_buffer_map (gst_sample_get_buffer (sample), &map, GST_MAP_READ);
      g_byte_array_append (got, map.data, (guint) map.size);
      gst_buffer_unmap (gst_sample_get_buffer (sample), &map);
      gst_sample_unref (sample);
    }
    check_from (what, got, &ref, (gint64) second * rate, 2 * rate);
    g_byte_array_unref (got);
    g_free (what);
    if (second == 10)
      CHECK (gst_element_seek (p.pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_ACCURATE,
              GST_SEEK_TYPE_SET, 12 * GST_SECOND, GST_SEEK_TYPE_SET, 14 * GST_SECOND),
          "the second segment seek is taken");
  }
  pipe_close (&p);
  g_free (description);
  g_free (ref.samples);
  g_free (path);
}

/* The duration answered after preroll, the duration tag and the TOC entry of the subsong playing all
 * equal the samples the stream holds. */
static void
duration_case (const char *name, gint subsong, gint passes, gint rate)
{
  gchar *path = song_path (name), *properties, *description;
  gint64 duration = -1, stream;
  GstClockTime toc_stop = GST_CLOCK_TIME_NONE;
  gchar *what;
  GByteArray *got;
  GstMessage *m;
  Pipe p;

  if (!path)
    return;
  what = g_strdup_printf ("%s subsong %d, %d passes, %d Hz", name, subsong, passes, rate);
  properties = g_strdup_printf ("current-subsong=%d num-loops=%d", subsong, passes - 1);
  description = file_pipeline (path, rate, properties);
  p = pipe_open (description);
  CHECK (pipe_state (&p, GST_STATE_PAUSED), "%s: prerolls", what);
  gst_element_query_duration (p.pipeline, GST_FORMAT_TIME, &duration);
  while ((m = pipe_wait (&p, GST_MESSAGE_TOC, 0))) {
    GstToc *toc;
    GList *entries;
    gst_message_parse_toc (m, &toc, NULL);
    entries = gst_toc_get_entries (toc);
    if (g_list_nth_data (entries, (guint) subsong))
      gst_toc_entry_get_start_stop_times (g_list_nth_data (entries, (guint) subsong), NULL, (gint64 *) & toc_stop);
    gst_toc_unref (toc);
    gst_message_unref (m);
  }
  gst_element_set_state (p.pipeline, GST_STATE_PLAYING);
  got = pipe_pull (&p, -1, FALSE);
  stream = (gint64) gst_util_uint64_scale_int (got->len / 2, GST_SECOND, rate);
  CHECK (got->len > 0 && duration == stream, "%s: duration %" GST_TIME_FORMAT " for a stream of %"
      GST_TIME_FORMAT, what, GST_TIME_ARGS (duration), GST_TIME_ARGS (stream));
  CHECK (!GST_CLOCK_TIME_IS_VALID (toc_stop) || (gint64) toc_stop == stream,
      "%s: the TOC entry ends at %" GST_TIME_FORMAT, what, GST_TIME_ARGS (toc_stop));
  g_byte_array_unref (got);
  pipe_close (&p);
  g_free (description);
  g_free (properties);
  g_free (what);
  g_free (path);
}

static void
group_durations (void)
{
  duration_case ("demo.d00", 0, 1, 44100);
  duration_case ("d01_samples.d01", 0, 2, 48000);
  if (short_tables ())
    return;
  duration_case ("demo.d00", 0, 3, 48000);
  duration_case ("d_runnin_v2.d00", 0, 2, 44100);
  duration_case ("d_evil.d00", 0, 2, 44100);
  duration_case ("d_e1m8.d00", 1, 1, 48000);
  duration_case ("d_runnin.d00", 1, 3, 44100);
}

/* The channel mask changed while playing: the output is the unmasked render up to a buffer and the
 * render with the mask from there on. */
static void
group_mask (void)
{
  const gint rate = 44100;
  const guint mask = PELLIDOR_VOICES_ALL & ~(PELLIDOR_VOICE_FM (1) | PELLIDOR_VOICE_FM (2) | PELLIDOR_VOICE_FM (3));
  gchar *path = song_path ("demo.d00"), *description;
  GByteArray *head, *tail;
  guint read_back = 0;
  gint64 at;
  Render plain, masked;
  Pipe p;

  if (!path)
    return;
  plain = render (path, rate, 0, 2, PELLIDOR_VOICES_ALL, -1);
  description = file_pipeline (path, rate, "");
  p = pipe_open (description);
  gst_element_set_state (p.pipeline, GST_STATE_PLAYING);
  head = pipe_pull (&p, 4 * rate, FALSE);
  check_from ("nothing muted", head, &plain, 0, head->len / 2);
  g_object_set (p.decoder, "channel-mask", mask, NULL);
  g_object_get (p.decoder, "channel-mask", &read_back, NULL);
  CHECK (read_back == mask, "channel-mask reads back %#x, not %#x", read_back, mask);
  tail = pipe_pull (&p, -1, FALSE);
  g_byte_array_append (head, tail->data, tail->len);
  /* The mask takes effect at the first buffer rendered after it was set. */
  for (at = 0; at < (gint64) head->len / 2 && at < plain.frames
      && ((gint16 *) head->data)[at] == plain.samples[at]; ++at) {
  }
  at -= at % 1024;
  masked = render (path, rate, 0, 2, mask, at);
  CHECK (at < plain.frames - rate, "the mask changes the output within a second (from sample %" G_GINT64_FORMAT
      ")", at);
  check_from ("fm1-fm3 muted while playing", head, &masked, 0, masked.frames);
  g_byte_array_unref (head);
  g_byte_array_unref (tail);
  pipe_close (&p);
  g_free (description);
  g_free (masked.samples);
  g_free (plain.samples);
  g_free (path);
}

/* A subsong the song lacks: a warning on the bus, and the subsong playing plays on. */
static void
group_subsong (void)
{
  gchar *path = song_path ("d_e1m8.d00"), *description;
  guint current = 99;
  GstMessage *m;
  Pipe p;

  if (!path)
    return;
  description = file_pipeline (path, 44100, "current-subsong=1");
  p = pipe_open (description);
  CHECK (pipe_state (&p, GST_STATE_PLAYING), "plays");
  g_object_set (p.decoder, "current-subsong", 7, NULL);
  m = pipe_wait (&p, GST_MESSAGE_WARNING, 5 * GST_SECOND);
  CHECK (m != NULL, "a warning for subsong 7 of 2");
  if (m) {
    GError *error;
    gst_message_parse_warning (m, &error, NULL);
    CHECK (strstr (error->message, "no subsong") != NULL, "the warning says so: %s", error->message);
    g_error_free (error);
    gst_message_unref (m);
  }
  g_object_get (p.decoder, "current-subsong", &current, NULL);
  CHECK (current == 1, "subsong 1 plays on, not %u", current);
  {
    GByteArray *got = pipe_pull (&p, 44100, TRUE);
    CHECK (got->len == 2 * 44100, "samples go on after the warning");
    g_byte_array_unref (got);
  }
  pipe_close (&p);
  g_free (description);
  g_free (path);
}

/* A load and a switch of subsong while playing, for valgrind: nothing is checked but that it plays. */
static void
group_switch (void)
{
  gchar *path = g_build_filename (source_dir, "tests", "audacious", "fixtures", "two.d00", NULL);
  gchar *description = file_pipeline (path, 44100, "num-loops=0");
  GByteArray *got;
  Pipe p = pipe_open (description);
  CHECK (pipe_state (&p, GST_STATE_PLAYING), "plays");
  got = pipe_pull (&p, 4096, TRUE);
  g_object_set (p.decoder, "current-subsong", 1, NULL);
  g_byte_array_unref (got);
  got = pipe_pull (&p, 4096, TRUE);
  CHECK (got->len == 2 * 4096, "plays on after the switch");
  g_byte_array_unref (got);
  pipe_close (&p);
  g_free (description);
  g_free (path);
}

int
main (int argc, char **argv)
{
  static const struct
  {
    const char *name;
    void (*run) (void);
  } groups[] = {
    {"typefind", group_typefind}, {"seeks", group_seeks}, {"segment", group_segment},
    {"durations", group_durations}, {"mask", group_mask}, {"subsong", group_subsong}, {"switch", group_switch},
  };

  if (argc != 5) {
    fprintf (stderr, "usage: %s GROUP SOURCE_DIR SHARED_DIR WORK_DIR\n", argv[0]);
    return 64;
  }
  /* A fresh registry: one kept from an earlier run may hold the plug-in as failed to load. */
  if (g_getenv ("GST_REGISTRY"))
    g_unlink (g_getenv ("GST_REGISTRY"));
  gst_init (NULL, NULL);
  source_dir = argv[2];
  shared_dir = argv[3];
  work_dir = argv[4];
  g_mkdir_with_parents (work_dir, 0755);
  if (!gst_registry_check_feature_version (gst_registry_get (), "pellidordec", 1, 0, 0)
      || !gst_registry_check_feature_version (gst_registry_get (), "playbin", 1, 0, 0)) {
    printf ("skipped: playbin or pellidordec is absent\n");
    return 77;
  }
  for (gsize i = 0; i < G_N_ELEMENTS (groups); ++i)
    if (strcmp (groups[i].name, argv[1]) == 0)
      groups[i].run ();
  if (checks == 0) {
    printf ("skipped: no song of the group is present\n");
    return 77;
  }
  printf ("%d of %d checks failed\n", failures, checks);
  gst_deinit ();
  return failures ? 1 : 0;
}
