// The RTP plug-in: the rtp-l16 and rtp-raw-video packetizers.
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

#include "rtp_l16_pay.h"
#include "rtp_raw_video_pay.h"

namespace {

gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "rtp-l16", TLX_RANK_NONE, tlx_rtp_l16_pay_get_type()) &&
         tlx_element_register(plugin, "rtp-raw-video", TLX_RANK_NONE, tlx_rtp_raw_video_pay_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "rtp", "RTP packetizers", plugin_init, "1.28.8", "LGPL",
                  "telixa", "Telixa source release", "https://telixa.example.org/")
