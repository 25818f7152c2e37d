// tlxpbutils-1.0: what players need around playback: descriptions of
// codecs and elements for people, the messages that report a missing
// plug-in, and handing those to the system's plug-in installer.
#pragma once

#include <tlx/pbutils/descriptions.h>
#include <tlx/pbutils/install_plugins.h>
#include <tlx/pbutils/missing_plugins.h>
