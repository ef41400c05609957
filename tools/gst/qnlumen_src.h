// qnlumensrc: a live GStreamer video source on a channel of a simulated capture board, through
// the same client API qncap uses.
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define QN_TYPE_LUMEN_SRC (qn_lumen_src_get_type())
G_DECLARE_FINAL_TYPE(QnLumenSrc, qn_lumen_src, QN, LUMEN_SRC, GstPushSrc)

G_END_DECLS

// Registers the element with the plugin.
gboolean QnLumenSrcRegister(GstPlugin* plugin);
