// The plugin that carries qnlumensrc.
#include <gst/gst.h>

#include "platform/kernel/host/clock.h"
#include "tools/gst/qnlumen_src.h"

#ifndef PACKAGE
#define PACKAGE "qnlumen"
#endif

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    // A GStreamer pipeline runs in real time: the machine the element hosts runs on the real
    // clock. It is chosen before any platform thread starts.
    plat::clock::UseRealClock();
    return QnLumenSrcRegister(plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, qnlumen,
                  "Video capture from the simulated capture boards", PluginInit, "0.1",
                  "Proprietary", "QNLumenvector", "QNLumenvector")
