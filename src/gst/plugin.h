/* The plug-in's two features: the typefinder and the decoder element. */
#ifndef PELLIDOR_GST_PLUGIN_H
#define PELLIDOR_GST_PLUGIN_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* The media type of D00 and D01 songs. Its boolean field "d01" is set when the header alone shows a
 * D01 song (version 5, or a version only a D01 song may have): most D01 songs are known by their
 * name, which the decoder asks upstream for. */
#define PELLIDOR_MEDIA_TYPE "audio/x-d00"

GST_TYPE_FIND_REGISTER_DECLARE (pellidor_d00);
GST_ELEMENT_REGISTER_DECLARE (pellidordec);

G_END_DECLS

#endif
