/* A D01 song's sample file, looked for beside the song through GIO. */
#ifndef PELLIDOR_GST_COMPANION_H
#define PELLIDOR_GST_COMPANION_H

#include <gio/gio.h>

G_BEGIN_DECLS

/* The bytes of the first sample file found (at most PELLIDOR_MAX_SAMPLE_BYTES), else NULL and why.
 * *looked_for becomes the first name tried, for messages. */
GBytes *pellidor_gst_read_companion (GFile * song_file, gchar ** looked_for, GError ** error);

G_END_DECLS

#endif
