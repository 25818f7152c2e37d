// Caps work shared by the raw audio converters.
#pragma once

#include <tlx/audio/audio.h>
#include <tlx/basetransform.h>

#include "plugin_support.h"

namespace tlx::rawaudio {

using tlx::media::open_fields;

// Gives a fixed structure a channel-mask that fits its channel count: the
// one it has if it has a bit per channel (or is 0, unpositioned), else the
// usual layout for the count, else 0. Mono keeps none.
void settle_channel_mask(TlxStructure *s);

// The base fixation, then settle_channel_mask. Takes othercaps.
TlxCaps *fixate_keeping_layout(TlxBaseTransformClass *parent_class, TlxBaseTransform *trans, TlxPadDirection direction,
                               TlxCaps *caps, TlxCaps *othercaps);

// The audio layout of caps for the converters' set_caps; FALSE with a
// negotiation error posted when the caps do not describe one.
gboolean read_info(TlxBaseTransform *trans, TlxCaps *caps, TlxAudioInfo *info);

// get_unit_size for raw audio: the bytes of one frame.
gboolean frame_size(TlxBaseTransform *trans, TlxCaps *caps, gsize *size);

}  // namespace tlx::rawaudio
