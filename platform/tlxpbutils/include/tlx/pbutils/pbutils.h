// tlxpbutils-1.0: what players need around playback: descriptions of
// codecs and elements for people, the messages that report a missing
// plug-in, handing those to the system's plug-in installer, discovering
// what a URI holds and the encoding profiles of transcodes. One include
// gives all of it.
#pragma once

#include <tlx/pbutils/descriptions.h>
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/pbutils/install_plugins.h>
#include <tlx/pbutils/missing_plugins.h>
#include <tlx/pbutils/probe.h>
