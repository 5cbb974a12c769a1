/* A D01 song's sample file through GIO: the library's candidate names beside the song, in order. Only
 * regular files are opened (a FIFO or a device would block or never end), and only as many bytes are
 * read as the library can ever use. */
#include "companion.h"

#include "pellidor/pellidor.h"

static gchar *
candidate (const gchar * song_name, int index)
{
  const size_t length = pellidor_sample_file_candidate (song_name, index, NULL, 0);
  gchar *name;
  if (length == 0)
    return NULL;
  name = g_malloc (length + 1);
  pellidor_sample_file_candidate (song_name, index, name, length + 1);
  return name;
}

/* The first PELLIDOR_MAX_SAMPLE_BYTES of a regular file, else NULL with the reason. */
static GBytes *
read_regular_file (GFile * file, GError ** error)
{
  GFileInfo *info = g_file_query_info (file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE,
      NULL, error);
  GFileType type = info ? g_file_info_get_file_type (info) : G_FILE_TYPE_UNKNOWN;
  GFileInputStream *in;
  guint8 *data;
  gsize size = 0;

  g_clear_object (&info);
  if (type != G_FILE_TYPE_REGULAR) {
    if (error && !*error)
      g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_NOT_REGULAR_FILE, "not a regular file");
    return NULL;
  }
  in = g_file_read (file, NULL, error);
  if (!in)
    return NULL;
  data = g_malloc (PELLIDOR_MAX_SAMPLE_BYTES);
  if (!g_input_stream_read_all (G_INPUT_STREAM (in), data, PELLIDOR_MAX_SAMPLE_BYTES, &size, NULL, error)) {
    g_free (data);
    g_object_unref (in);
    return NULL;
  }
  g_object_unref (in);
  return g_bytes_new_take (g_realloc (data, MAX (size, 1)), size);
}

GBytes *
pellidor_gst_read_companion (GFile * song_file, gchar ** looked_for, GError ** error)
{
  gchar *song_name = g_file_get_basename (song_file);
  GFile *folder = g_file_get_parent (song_file);
  GBytes *bytes = NULL;
  gchar *name;

  *looked_for = NULL;
  for (int i = 0; folder && !bytes && (name = candidate (song_name, i)); ++i) {
    GFile *file = g_file_get_child (folder, name);
    if (!*looked_for)
      *looked_for = g_file_get_parse_name (file);
    g_clear_error (error);
    bytes = read_regular_file (file, error);
    g_object_unref (file);
    g_free (name);
  }
  if (!bytes && error && !*error)
    g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no sample file beside the song");
  if (!*looked_for)
    *looked_for = g_strdup (song_name);
  g_clear_object (&folder);
  g_free (song_name);
  return bytes;
}
