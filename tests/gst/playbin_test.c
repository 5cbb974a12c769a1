/* playbin with a fake audio sink: plays a song to its end, seeks forwards and backwards to a sample,
 * switches subsong while playing, and reports the tags, the table of contents and the duration. The
 * samples are compared with those of `pellidor render`.
 *   gst_playbin_test PELLIDOR SONG TWO_SUBSONG_SONG WORK_DIR
 * SONG is a version-4 song at 70 ticks a second; without TWO_SUBSONG_SONG the subsong cases are
 * skipped. Exits 0 when every check passes, 1 when one fails, 77 without GStreamer's plug-ins. */
#include <glib/gstdio.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

/* Plays songs through playbin and compares, byte for byte, what reaches the sink with a reference
   that the command-line tool renders. A pad probe collects the sink's buffers into the Player on
   the pipeline's own threads, while the main thread changes states, seeks and reads the bus. Tags
   and the table of contents are picked up only while player_wait drains that bus, so they can be
   checked only after a wait. A flush empties the collection, so each comparison covers what was
   played from the last flush to the end of the stream. */
#define RATE 44100
#define TICK_RATE 70

static const char *pellidor, *work;
static int failures;

/* A failed check is counted and printed but does not stop the run. The condition is evaluated
   exactly once, so calls with effects, such as player_wait, can stand in it; the message's
   arguments are evaluated only on failure. */
#define CHECK(ok, ...) \
  do { \
    if (!(ok)) { \
      ++failures; \
      printf ("FAIL (line %d): ", __LINE__); \
      printf (__VA_ARGS__); \
      printf ("\n"); \
    } \
  } while (0)

/* The lock guards samples and first_pts, which the probe writes from the pipeline's threads. The
   tags and toc_entries are written only by player_wait on the main thread and need no lock. */
typedef struct
{
  /* The decoder is a reference of our own, taken in on_element; it stays NULL until playbin
     creates a pellidordec. */
  GstElement *playbin, *decoder;
  GMutex lock;
  GByteArray *samples;          /* since the last flush */
  GstClockTime first_pts;       /* of the first buffer since the last flush */
  GstTagList *tags;
  guint toc_entries;
} Player;

/* The fake sink's input: every buffer, and a new collection after each flush. */
static GstPadProbeReturn
on_data (G_GNUC_UNUSED GstPad * pad, GstPadProbeInfo * info, gpointer data)
{
  /* The probe is installed for buffers and flush events only, so whatever is not a buffer can be
     read as an event. */
  Player *p = data;
  g_mutex_lock (&p->lock);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER (info);
    GstMapInfo map;
    /* An empty collection marks the first buffer since the flush, so its time must be taken before
       its bytes are appended. */
    if (p->samples->len == 0)
      p->first_pts = GST_BUFFER_PTS (buffer);
    if (gst_buffer_map (buffer, &map, GST_MAP_READ)) {
      g_byte_array_append (p->samples, map.data, (guint) map.size);
      gst_buffer_unmap (buffer, &map);
    }
  } else if (GST_EVENT_TYPE (GST_PAD_PROBE_INFO_EVENT (info)) == GST_EVENT_FLUSH_STOP) {
    /* The clearing waits for FLUSH_STOP rather than the start of the flush: data from before the
       seek can no longer follow it, so old and new samples do not mix. */
    g_byte_array_set_size (p->samples, 0);
    p->first_pts = GST_CLOCK_TIME_NONE;
  }
  g_mutex_unlock (&p->lock);
  return GST_PAD_PROBE_OK;
}

static void
on_element (G_GNUC_UNUSED GstElement * playbin, GstElement * element, gpointer data)
{
  /* Runs for every element playbin sets up and picks out the decoder by its factory's name.
     Setting num-loops here, before the decoder plays, makes the stream match a reference rendered
     with --loops 1. */
  Player *p = data;
  GstElementFactory *factory = gst_element_get_factory (element);
  if (factory && strcmp (GST_OBJECT_NAME (factory), "pellidordec") == 0) {
    g_object_set (element, "num-loops", 0, NULL);       /* one pass, for short runs */
    p->decoder = gst_object_ref (element);
  }
}

static void
player_open (Player * p, const char *path)
{
  gchar *uri = gst_filename_to_uri (path, NULL);
  GstElement *sink = gst_element_factory_make ("fakesink", NULL);
  GstPad *pad = gst_element_get_static_pad (sink, "sink");

  /* Clearing comes first because it would wipe the mutex, the array and the tag list set up below;
     it also leaves decoder NULL and toc_entries 0. */
  memset (p, 0, sizeof *p);
  g_mutex_init (&p->lock);
  p->samples = g_byte_array_new ();
  p->tags = gst_tag_list_new_empty ();
  p->playbin = gst_element_factory_make ("playbin", NULL);
  /* Flush events have to be asked for by name, as the general downstream event mask leaves them
     out; without them the samples would pile up across seeks. */
  gst_pad_add_probe (pad, GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH, on_data, p, NULL);
  gst_object_unref (pad);
  /* Without waiting for the clock, a whole song runs through as fast as it decodes. */
  g_object_set (sink, "sync", FALSE, NULL);
  /* Audio only, in the decoder's own format: no converter between it and the sink. */
  gst_util_set_object_arg (G_OBJECT (p->playbin), "flags", "audio+native-audio");
  g_object_set (p->playbin, "uri", uri, "audio-sink", sink, NULL);
  /* Connected before any state change, so that the decoder's creation cannot be missed. */
  g_signal_connect (p->playbin, "element-setup", G_CALLBACK (on_element), p);
  g_free (uri);
}

static void
player_close (Player * p)
{
  /* Going to NULL ends the streaming threads first, so the probe cannot touch the array or the
     mutex while they are released. */
  gst_element_set_state (p->playbin, GST_STATE_NULL);
  gst_object_unref (p->playbin);
  if (p->decoder)
    gst_object_unref (p->decoder);
  g_byte_array_unref (p->samples);
  gst_tag_list_unref (p->tags);
  g_mutex_clear (&p->lock);
}

/* Handles the bus until a message of the given type; FALSE on an error or after 30 seconds. */
static gboolean
player_wait (Player * p, GstMessageType type)
{
  GstBus *bus = gst_element_get_bus (p->playbin);
  gboolean reached = FALSE;
  for (;;) {
    /* The 30 seconds start anew with each message. Messages passed over on the way are consumed,
       while those after the awaited one stay on the bus for the next call. */
    GstMessage *m = gst_bus_timed_pop (bus, 30 * GST_SECOND);
    if (!m)
      break;
    if (GST_MESSAGE_TYPE (m) == GST_MESSAGE_TAG) {
      GstTagList *tags;
      gst_message_parse_tag (m, &tags);
      /* A later value of a tag replaces the earlier one, and tags missing from the new message are
         kept. */
      gst_tag_list_insert (p->tags, tags, GST_TAG_MERGE_REPLACE);
      gst_tag_list_unref (tags);
    } else if (GST_MESSAGE_TYPE (m) == GST_MESSAGE_TOC) {
      GstToc *toc;
      gst_message_parse_toc (m, &toc, NULL);
      p->toc_entries = g_list_length (gst_toc_get_entries (toc));
      gst_toc_unref (toc);
    } else if (GST_MESSAGE_TYPE (m) == GST_MESSAGE_ERROR) {
      GError *error;
      gst_message_parse_error (m, &error, NULL);
      printf ("error: %s\n", error->message);
      g_error_free (error);
      gst_message_unref (m);
      break;
    }
    /* Every element in the pipeline posts its own state changes, so only the one from playbin
       itself counts. */
    reached = GST_MESSAGE_TYPE (m) == type
        && (type != GST_MESSAGE_STATE_CHANGED || GST_MESSAGE_SRC (m) == GST_OBJECT (p->playbin));
    gst_message_unref (m);
    if (reached)
      break;
  }
  gst_object_unref (bus);
  return reached;
}

static gboolean
player_seek (Player * p, gint64 ms)
{
  /* A flushing seek makes the sink preroll again, and ASYNC_DONE reports that this is finished.
     The end of the stream comes later, so its message is still there for the next player_wait. */
  return gst_element_seek_simple (p->playbin, GST_FORMAT_TIME,
      GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, ms * GST_MSECOND)
      && player_wait (p, GST_MESSAGE_ASYNC_DONE);
}

static gint64
player_duration (Player * p)
{
  /* A failed query leaves -1, which check_duration rejects because it asks for more than 0. */
  gint64 duration = -1;
  gst_element_query_duration (p->playbin, GST_FORMAT_TIME, &duration);
  return duration;
}

/* The samples `pellidor render` writes for a song, without the WAV header. */
static GBytes *
render (const char *song, const char *options)
{
  gchar *out = g_build_filename (work, "reference.wav", NULL);
  /* The quotes keep a path with spaces as one argument when GLib splits the command line. */
  gchar *command = g_strdup_printf ("'%s' render '%s' -q -o '%s' %s", pellidor, song, out, options);
  gchar *data = NULL;
  gsize size = 0;
  gint status = -1;
  GBytes *samples;

  /* Each step runs only if the one before it succeeded, so an old reference.wav is not read after
     a failed render. */
  if (!g_spawn_command_line_sync (command, NULL, NULL, &status, NULL) || status != 0
      || !g_file_get_contents (out, &data, &size, NULL) || size < 44)
    printf ("cannot run: %s\n", command);
  /* The first 44 bytes are the WAV header. On failure the result is empty, which cannot equal a
     stream that delivered samples. The caller owns the result. */
  samples = size >= 44 ? g_bytes_new (data + 44, size - 44) : g_bytes_new (NULL, 0);
  g_free (data);
  g_free (command);
  g_free (out);
  return samples;
}

/* The samples since the last flush against the reference's, from its sample skip on. */
static void
check_samples (Player * p, const char *what, GBytes * reference, gsize skip)
{
  gsize size;
  const guint8 *expected = g_bytes_get_data (reference, &size);
  /* A sample is 2 bytes. Capping skip at the size keeps size - skip from wrapping below zero. */
  skip = MIN (skip * 2, size);
  g_mutex_lock (&p->lock);
  /* The lengths are compared first, so memcmp runs only when both sides hold that many bytes. */
  CHECK (p->samples->len == size - skip && memcmp (p->samples->data, expected + skip, size - skip) == 0,
      "%s: %u samples against %zu, or different", what, p->samples->len / 2, (size - skip) / 2);
  g_mutex_unlock (&p->lock);
  /* Takes over the caller's reference, which lets callers pass the result of render directly. */
  g_bytes_unref (reference);
}

static gchar *
tag_text (Player * p, const char *tag)
{
  /* Stays NULL when the tag is absent; otherwise the caller frees the text. */
  gchar *text = NULL;
  gst_tag_list_get_string (p->tags, tag, &text);
  return text;
}

static void
check_tag (Player * p, const char *tag, const char *prefix)
{
  gchar *text = tag_text (p, tag);
  CHECK (text && g_str_has_prefix (text, prefix), "tag %s is \"%s\", not \"%s...\"", tag,
      text ? text : "(none)", prefix);
  g_free (text);
}

/* The duration answers the length of what plays, to a block of samples. */
static void
check_duration (Player * p, const char *what, gint64 duration)
{
  /* Counts what was collected since the last flush, so it has to run after the end of the stream
     and before another seek. The tolerance of 50 ms is 2205 samples at 44100 Hz. */
  const gint64 played = (gint64) gst_util_uint64_scale_int (p->samples->len / 2, GST_SECOND, RATE);
  CHECK (duration > 0 && ABS (duration - played) < 50 * GST_MSECOND,
      "%s: duration %" GST_TIME_FORMAT " for %" GST_TIME_FORMAT " played", what,
      GST_TIME_ARGS (duration), GST_TIME_ARGS (played));
}

static void
play_and_seek (const char *song)
{
  Player p;
  gint64 duration;
  guint64 tag_duration = 0;
  /* 1234 ms is sample 54419, 239 samples into tick 86 (630 samples a tick). */
  const gint64 frame = gst_util_uint64_scale_int_round (1234 * GST_MSECOND, RATE, GST_SECOND);

  player_open (&p, song);
  gst_element_set_state (p.playbin, GST_STATE_PLAYING);
  CHECK (player_wait (&p, GST_MESSAGE_EOS), "plays to the end");
  duration = player_duration (&p);
  check_samples (&p, "the whole song", render (song, "--loops 1"), 0);
  check_duration (&p, "the whole song", duration);

  check_tag (&p, GST_TAG_TITLE, "Pellidor Demo");
  check_tag (&p, GST_TAG_ARTIST, "The Pellidor developers");
  check_tag (&p, GST_TAG_COMMENT, "A short tune of our own");
  check_tag (&p, GST_TAG_AUDIO_CODEC, "EdLib D00 version 4");
  CHECK (gst_tag_list_get_uint64 (p.tags, GST_TAG_DURATION, &tag_duration)
      && (gint64) tag_duration == duration, "the duration tag is the duration");
  CHECK (p.toc_entries == 0, "no table of contents for one subsong");

  /* After the end of the stream the pipeline is still in PLAYING, so the seek alone sets it going
     again. */
  CHECK (player_seek (&p, 2000), "seeks backwards from the end");
  CHECK (player_wait (&p, GST_MESSAGE_EOS), "plays to the end after the seek");
  check_samples (&p, "after a seek backwards to 2000 ms", render (song, "--loops 1 --start 2000"), 0);

  gst_element_set_state (p.playbin, GST_STATE_PAUSED);
  /* Two seeks in a row while paused: the buffer prerolled at 0 must be gone after the second
     flush, or the samples would not match the reference from 5000 ms. */
  CHECK (player_seek (&p, 0), "seeks to the start, paused");
  CHECK (player_seek (&p, 5000), "seeks forwards, paused");
  gst_element_set_state (p.playbin, GST_STATE_PLAYING);
  CHECK (player_wait (&p, GST_MESSAGE_EOS), "plays to the end after the seek");
  check_samples (&p, "after a seek forwards to 5000 ms", render (song, "--loops 1 --start 5000"), 0);

  CHECK (player_seek (&p, 1234), "seeks to a sample inside a tick");
  CHECK (player_wait (&p, GST_MESSAGE_EOS), "plays to the end after the seek");
  /* Sample 54419 lies at 1233990929 ns, rounded down, and the stamp may be that or 1 ns more. The
     requested 1234000000 ns would fail, so this tells the sample's own time from the seek's
     target. */
  CHECK (GST_CLOCK_DIFF (gst_util_uint64_scale_int (frame, GST_SECOND, RATE), p.first_pts) <= 1
      && GST_CLOCK_DIFF (gst_util_uint64_scale_int (frame, GST_SECOND, RATE), p.first_pts) >= 0,
      "the first buffer after the seek is stamped with its sample's time, not %" GST_TIME_FORMAT,
      GST_TIME_ARGS (p.first_pts));
  check_samples (&p, "after a seek to 1234 ms", render (song, "--loops 1 --start 1234"), 0);
  player_close (&p);
}

static void
switch_subsong (const char *song)
{
  Player p;
  guint subsongs = 0;
  gint64 duration;

  player_open (&p, song);
  gst_element_set_state (p.playbin, GST_STATE_PAUSED);
  /* Once preroll is done, playbin has chosen its decoder, and the wait has also handled the table
     of contents posted before it. */
  CHECK (player_wait (&p, GST_MESSAGE_ASYNC_DONE), "prerolls");
  CHECK (p.decoder != NULL, "playbin takes pellidordec");
  if (!p.decoder) {
    player_close (&p);
    return;
  }
  g_object_get (p.decoder, "num-subsongs", &subsongs, NULL);
  CHECK (subsongs == 2, "num-subsongs is 2, not %u", subsongs);
  CHECK (p.toc_entries == 2, "a table of contents of 2 subsongs, not %u", p.toc_entries);
  gst_element_set_state (p.playbin, GST_STATE_PLAYING);
  g_object_set (p.decoder, "current-subsong", 1, NULL);
  CHECK (player_wait (&p, GST_MESSAGE_EOS), "plays subsong 1 to the end");
  duration = player_duration (&p);
  /* The reference holds subsong 1 alone, so this passes only if the switch flushed what subsong 0
     had already sent to the sink. */
  check_samples (&p, "subsong 1", render (song, "--loops 1 --subsong 1"), 0);
  check_duration (&p, "subsong 1", duration);
  player_close (&p);
}

/* A file the loader refuses, forced through the element: an error on the bus, and the pipeline stops
 * (ten seconds bound a hang, not a speed). */
static void
bad_input (const char *what, const guint8 * data, gsize size, const char *says)
{
  gchar *path = g_build_filename (work, "bad.d00", NULL);
  /* The file source is linked straight to the decoder, with no typefinding between them that could
     turn the file away first. */
  GstElement *pipeline = gst_parse_launch ("filesrc name=in ! pellidordec ! fakesink", NULL);
  GstElement *in = gst_bin_get_by_name (GST_BIN (pipeline), "in");
  GstBus *bus = gst_element_get_bus (pipeline);
  const gint64 start = g_get_monotonic_time ();
  GstMessage *m;
  GError *error = NULL;

  g_file_set_contents (path, (const gchar *) data, (gssize) size, NULL);
  g_object_set (in, "location", path, NULL);
  gst_element_set_state (pipeline, GST_STATE_PLAYING);
  /* EOS ends the wait as well, so a file that is wrongly accepted and played fails at once instead
     of using up the ten seconds. */
  m = gst_bus_timed_pop_filtered (bus, 10 * GST_SECOND, GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
  CHECK (m && GST_MESSAGE_TYPE (m) == GST_MESSAGE_ERROR, "%s: an error on the bus", what);
  if (says && m && GST_MESSAGE_TYPE (m) == GST_MESSAGE_ERROR) {
    gst_message_parse_error (m, &error, NULL);
    CHECK (strstr (error->message, says) != NULL, "%s: the error says \"%s\"", what,
        error->message);
    g_error_free (error);
  }
  if (m)
    gst_message_unref (m);
  gst_element_set_state (pipeline, GST_STATE_NULL);
  /* Measured after the change to NULL, so a hang while stopping counts too. */
  CHECK (g_get_monotonic_time () - start < 10 * G_USEC_PER_SEC, "%s: stopped", what);
  gst_object_unref (bus);
  gst_object_unref (in);
  gst_object_unref (pipeline);
  g_free (path);
}

int
main (int argc, char **argv)
{
  GstElementFactory *playbin;

  if (argc != 5) {
    fprintf (stderr, "usage: %s PELLIDOR SONG TWO_SUBSONG_SONG WORK_DIR\n", argv[0]);
    return 64;
  }
  /* A fresh registry: one kept from an earlier run may hold the plug-in as failed to load. */
  if (g_getenv ("GST_REGISTRY"))
    g_unlink (g_getenv ("GST_REGISTRY"));
  gst_init (NULL, NULL);
  pellidor = argv[1];
  work = argv[4];
  g_mkdir_with_parents (work, 0755);
  playbin = gst_element_factory_find ("playbin");
  if (!playbin || !gst_registry_check_feature_version (gst_registry_get (), "pellidordec", 1, 0, 0)) {
    printf ("skipped: playbin or pellidordec is absent\n");
    return 77;
  }
  gst_object_unref (playbin);

  {
    guint8 garbage[20000];
    /* A fixed seed gives the same bytes on every run, so a failure can be repeated. */
    GRand *rand = g_rand_new_with_seed (7);
    for (gsize i = 0; i < sizeof garbage; ++i)
      garbage[i] = (guint8) g_rand_int (rand);
    g_rand_free (rand);
    bad_input ("garbage", garbage, sizeof garbage, "not a D00 or D01 song");
    bad_input ("an empty file", garbage, 0, NULL);  /* the base class finds no data to load */
  }
  play_and_seek (argv[2]);
  if (g_file_test (argv[3], G_FILE_TEST_EXISTS))
    switch_subsong (argv[3]);
  else
    printf ("skipped: %s is absent\n", argv[3]);
  printf (failures ? "%d checks failed\n" : "passed\n", failures);
  return failures ? 1 : 0;
}
