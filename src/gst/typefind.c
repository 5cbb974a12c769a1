/* Finds D00 and D01 songs by the loader's header checks; .d00 and .d01 are only hints. */
#include <string.h>

#include "pellidor/pellidor.h"
#include "plugin.h"

#define HEADER_SIZE 132
#define SAMPLE_FILE_TEXT "Creative Voice File"
#define SAMPLE_FILE_TEXT_AT 64

static const guint8 signature[6] = { 0x4A, 0x43, 0x48, 0x26, 0x02, 0x66 };
static GstStaticCaps d00_caps = GST_STATIC_CAPS (PELLIDOR_MEDIA_TYPE);

static void
pellidor_type_find (GstTypeFind * find, G_GNUC_UNUSED gpointer data)
{
  const guint64 length = gst_type_find_get_length (find);
  /* The probe reads the subsong table too: it takes the whole file. */
  const guint size = length >= HEADER_SIZE
      && length <= PELLIDOR_MAX_SONG_BYTES ? (guint) length : HEADER_SIZE;
  const guint8 *header = gst_type_find_peek (find, 0, size);
  gboolean signed_header, d01;

  if (!header)
    return;
  signed_header = memcmp (header, signature, sizeof signature) == 0;
  /* The old layout's table offsets are judged against the file's length. */
  if (!signed_header && length == 0)
    return;
  /* A D01 sample file opens with the same signature. */
  if (signed_header && memcmp (header + SAMPLE_FILE_TEXT_AT, SAMPLE_FILE_TEXT,
          strlen (SAMPLE_FILE_TEXT)) == 0)
    return;

  if (pellidor_probe (header, size, NULL))
    d01 = signed_header && header[7] == 5;
  else if (signed_header && pellidor_probe (header, size, "song.d01"))
    d01 = TRUE;                 /* a version only a D01 song may have */
  else
    return;
  gst_type_find_suggest_simple (find,
      signed_header ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_POSSIBLE,
      PELLIDOR_MEDIA_TYPE, "d01", G_TYPE_BOOLEAN, d01, NULL);
}

GST_TYPE_FIND_REGISTER_DEFINE (pellidor_d00, "pellidor_d00", GST_RANK_PRIMARY,
    pellidor_type_find, "d00,d01", gst_static_caps_get (&d00_caps),
    NULL, NULL);
