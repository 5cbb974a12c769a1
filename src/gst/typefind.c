/* Finds D00 and D01 songs by the library's song test; .d00 and .d01 are only hints. */
#include <string.h>

#include "pellidor/pellidor.h"
#include "plugin.h"

#define HEADER_SIZE 132
#define SAMPLE_FILE_TEXT "Creative Voice File"
#define SAMPLE_FILE_TEXT_AT 64

static const guint8 signature[6] = { 0x4A, 0x43, 0x48, 0x26, 0x02, 0x66 };
static GstStaticCaps d00_caps = GST_STATIC_CAPS (PELLIDOR_MEDIA_TYPE);

/* The whole file when its length is known (the library judges tables against it), else the header. */
static const guint8 *
peek_song (GstTypeFind * find, gsize * size)
{
  const guint64 length = gst_type_find_get_length (find);
  const guint8 *data = NULL;
  if (length > PELLIDOR_MAX_SONG_BYTES)
    return NULL;
  if (length > 0)
    data = gst_type_find_peek (find, 0, (guint) length);
  *size = data ? (gsize) length : HEADER_SIZE;
  return data ? data : gst_type_find_peek (find, 0, HEADER_SIZE);
}

/* Signed songs are certain; a signed header whose version byte only a D01 song may have plays only
 * under a .d01 name, which the decoder asks upstream for, so it is a possibility; the old layout has
 * no signature and is at most likely, and only when its tables can be judged against the length. */
static void
pellidor_type_find (GstTypeFind * find, G_GNUC_UNUSED gpointer data)
{
  gsize size = 0;
  const guint8 *song = peek_song (find, &size);
  gboolean signed_header, whole = gst_type_find_get_length (find) > 0;
  guint probability;
  gboolean d01;

  if (!song)
    return;
  signed_header = memcmp (song, signature, sizeof signature) == 0;
  if (!signed_header && !whole)
    return;
  /* A D01 sample file opens with the same signature. */
  if (signed_header && memcmp (song + SAMPLE_FILE_TEXT_AT, SAMPLE_FILE_TEXT, strlen (SAMPLE_FILE_TEXT)) == 0)
    return;
  if (pellidor_probe (song, size, NULL)) {
    probability = signed_header ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY;
    d01 = signed_header && song[7] == 5;
  } else if (signed_header && pellidor_probe (song, size, "song.d01")) {
    probability = GST_TYPE_FIND_POSSIBLE;
    d01 = TRUE;
  } else {
    return;
  }
  gst_type_find_suggest_simple (find, probability, PELLIDOR_MEDIA_TYPE, "d01", G_TYPE_BOOLEAN, d01, NULL);
}

GST_TYPE_FIND_REGISTER_DEFINE (pellidor_d00, "pellidor_d00", GST_RANK_PRIMARY,
    pellidor_type_find, "d00,d01", gst_static_caps_get (&d00_caps),
    NULL, NULL);
