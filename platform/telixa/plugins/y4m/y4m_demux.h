// "y4m-demux": reads a YUV4MPEG2 stream (y4m_format.h) into raw video
// frames: I420, Y42B, Y444 or GRAY8, with the frame rate, pixel aspect
// ratio and interlacing of the header.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_y4m_demux_get_type(void);

G_END_DECLS
