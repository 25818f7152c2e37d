// Caps work shared by the raw audio converters.
#pragma once

#include <tlx/audio/audio.h>
#include <tlx/basetransform.h>

#include "plugin_support.h"

namespace tlx::rawaudio {

using tlx::media::open_fields;

// The base fixation, then a channel-mask that fits the channel count: the
// one chosen if it has a bit per channel, else the usual layout for the
// count, else none (unpositioned channels). Takes othercaps.
TlxCaps *fixate_keeping_layout(TlxBaseTransformClass *parent_class, TlxBaseTransform *trans, TlxPadDirection direction,
                               TlxCaps *caps, TlxCaps *othercaps);

// The audio layout of caps for the converters' set_caps; FALSE with a
// negotiation error posted when the caps do not describe one.
gboolean read_info(TlxBaseTransform *trans, TlxCaps *caps, TlxAudioInfo *info);

// get_unit_size for raw audio: the bytes of one frame.
gboolean frame_size(TlxBaseTransform *trans, TlxCaps *caps, gsize *size);

}  // namespace tlx::rawaudio
