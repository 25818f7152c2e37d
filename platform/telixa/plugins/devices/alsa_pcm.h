// ALSA PCM devices as the kernel lists them in /proc/asound.
//
// /proc/asound/cards, two lines per card:
//
//    0 [PCH            ]: HDA-Intel - HDA Intel PCH
//                         HDA Intel PCH at 0xf7f10000 irq 32
//
// (number right-aligned in 2, "[" id padded to 15 "]: " driver " - " short
// name, then the long name after 22 blanks), or "--- no soundcards ---".
//
// /proc/asound/pcm, one line per PCM device:
//
//   00-03: HDMI 0 : HDMI 0 : playback 1
//   01-00: USB Audio : USB Audio : playback 1 : capture 1
//
// (card and device in two digits, then id, name, and a count of
// substreams for each direction it has).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device_description.h"

namespace tlx::sysdev {

struct AlsaCard {
  int number = -1;
  std::string id, driver, short_name, long_name;
};

struct AlsaPcm {
  int card = -1;
  int device = -1;
  std::string id, name;
  int playback = 0;  // substreams; 0: no playback
  int capture = 0;
};

// Lines that do not have the form are left out.
std::vector<AlsaCard> parse_alsa_cards(std::string_view text);
std::vector<AlsaPcm> parse_alsa_pcms(std::string_view text);

// One device per direction of each PCM whose device node (pcmC<card>D<device>p
// or ...c) is among node_names, the names in node_folder (the sound node
// folder, "/dev/snd"); a PCM without its node cannot be opened.
std::vector<DeviceDescription> describe_alsa(const std::vector<AlsaCard> &cards, const std::vector<AlsaPcm> &pcms,
                                             const std::string &node_folder,
                                             const std::vector<std::string> &node_names);

}  // namespace tlx::sysdev
