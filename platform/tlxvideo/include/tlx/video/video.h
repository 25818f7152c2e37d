// tlxvideo-1.0: raw video formats and frame layouts.
#pragma once

#include <tlx/video/video_format.h>
#include <tlx/video/video_info.h>
