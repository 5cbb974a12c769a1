/* libgstpellidor: D00 and D01 songs in GStreamer. */
#include "plugin.h"

static gboolean
plugin_init (GstPlugin * plugin)
{
  gboolean ok = GST_TYPE_FIND_REGISTER (pellidor_d00, plugin);
  /* The element is registered first and ok tested last, so a typefinder that fails to register
     does not keep the decoder from being registered. */
  return GST_ELEMENT_REGISTER (pellidordec, plugin) && ok;
}

/* The MIT licence under the name GStreamer knows it by. */
GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, pellidor,
    "D00 and D01 songs: EdLib's OPL2 FM music on an emulated YM3812",
    plugin_init, PELLIDOR_VERSION, "MIT/X11", "Pellidor", "Pellidor")
