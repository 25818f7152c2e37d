// "rtp-raw-video": packs uncompressed video (UYVY, which is 8-bit 4:2:2 in
// the payload's own pgroup order) into RTP packets of the raw video payload
// (rtp_raw_video.h) of at most "mtu" bytes, under the dynamic payload type
// "pt", on a 90 kHz clock. The output caps carry what the session
// description states: sampling "YCbCr-4:2:2", depth "8", width, height,
// the colorimetry ("BT601-5" up to 576 lines, else "BT709-2") and the
// frame rate when known. Lines are whole pixel pairs: an odd width is
// refused.
//
// Each frame's timestamp follows from its time: after a flush (or at the
// start) the first frame takes the "timestamp" property's value and the
// next ones count on from their time since it. Every packet of a frame
// carries the frame's time; the last one also its duration.
//
// Its properties are those of every packetizer here (rtp_pay_settings.h).
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_rtp_raw_video_pay_get_type(void);

G_END_DECLS
