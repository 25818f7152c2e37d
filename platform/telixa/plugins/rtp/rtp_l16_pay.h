// "rtp-l16": packs 16-bit raw audio into RTP packets of the L16 payload
// (big-endian samples, channels interleaved, the timestamp counting
// frames) of at most "mtu" bytes each, under the dynamic payload type "pt".
// Its properties are those of every packetizer here (rtp_pay_settings.h).
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_rtp_l16_pay_get_type(void);

G_END_DECLS
