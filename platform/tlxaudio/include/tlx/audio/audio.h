// tlxaudio-1.0: raw audio formats, channel positions and stream layouts.
#pragma once

#include <tlx/audio/audio_channels.h>
#include <tlx/audio/audio_format.h>
#include <tlx/audio/audio_info.h>
