/* The plug-in's two features: the typefinder and the decoder element. */
#ifndef PELLIDOR_GST_PLUGIN_H
#define PELLIDOR_GST_PLUGIN_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* The media type of D00 and D01 songs; its boolean field "d01" is set when the header's version
 * asks for the D01 replay. */
#define PELLIDOR_MEDIA_TYPE "audio/x-d00"

GST_TYPE_FIND_REGISTER_DECLARE (pellidor_d00);
GST_ELEMENT_REGISTER_DECLARE (pellidordec);

G_END_DECLS

#endif
