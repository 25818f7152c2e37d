/*
 * Turns the two texts under /proc/asound into device descriptions. The text is cut into lines and
 * fields as views, a line is parsed into a fresh struct or dropped, and the kept fields are copied
 * into strings, so the results outlive the text. describe_alsa then joins PCMs to cards by card
 * number and keeps a direction when it has substreams and a device node. The code reads no files
 * and keeps no state: the caller passes in the texts and the node names.
 */
#include "alsa_pcm.h"

#include <algorithm>
#include <charconv>

namespace tlx::sysdev {

namespace {

// The views point into text, which must outlive them. A final newline adds no empty line: "a\nb\n"
// gives two lines, while "a\n\nb" gives three, the middle one empty.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A whole non-negative decimal number, or -1.
int number_of(std::string_view text) {
  // from_chars accepts no leading blank or plus sign, so callers trim first where blanks can
  // occur. "03" gives 3; "0x" stops at the x, "-5" is below zero and a number too large for int
  // sets error, so these give -1.
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
}

// " 0 [PCH            ]: HDA-Intel - HDA Intel PCH"
bool parse_card_line(std::string_view line, AlsaCard &card) {
  // In the line above open is 2, so the number text is " 0". The id starts two characters after
  // open, behind the bracket, and loses its padding in trim.
  const size_t open = line.find(" [");
  const size_t close = line.find("]: ");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  card.number = number_of(trim(line.substr(0, open)));
  card.id = trim(line.substr(open + 2, close - open - 2));
  const std::string_view rest = line.substr(close + 3);
  // The first " - " ends the driver, so a short name may hold more of them.
  const size_t dash = rest.find(" - ");
  if (card.number < 0 || dash == std::string_view::npos) return false;
  card.driver = rest.substr(0, dash);
  card.short_name = rest.substr(dash + 3);
  return true;
}

// "playback 1" or "capture 2": the count, else -1.
int substreams(std::string_view field, std::string_view direction) {
  // The length check leaves at least one character for the count: "playback" and "playback " both
  // give -1.
  if (field.substr(0, direction.size()) != direction || field.size() <= direction.size() + 1 ||
      field[direction.size()] != ' ') {
    return -1;
  }
  return number_of(field.substr(direction.size() + 1));
}

// "00-03: HDMI 0 : HDMI 0 : playback 1"; the numbers take two digits at
// least, more for card or device 100 and up.
bool parse_pcm_line(std::string_view line, AlsaPcm &pcm) {
  // In the example dash is 2 and colon is 5, which gives card 0 and device 3. The first of each is
  // taken, so dashes and colons in the names do no harm. In "01-: " the device text is empty and
  // the line is refused.
  const size_t dash = line.find('-');
  const size_t colon = line.find(": ");
  if (dash == std::string_view::npos || colon == std::string_view::npos || colon < dash) return false;
  pcm.card = number_of(line.substr(0, dash));
  pcm.device = number_of(line.substr(dash + 1, colon - dash - 1));
  if (pcm.card < 0 || pcm.device < 0) return false;
  std::vector<std::string_view> fields;
  std::string_view rest = line.substr(colon + 2);
  for (size_t at; (at = rest.find(" : ")) != std::string_view::npos; rest.remove_prefix(at + 3)) {
    fields.push_back(rest.substr(0, at));
  }
  fields.push_back(rest);
  // The direction fields are at the end; a name may itself hold " : ".
  while (fields.size() > 2) {
    // Fields come off the back until one is no direction. "USB Audio : Line : In : capture 2"
    // loses its last field and stops at "In". The first two fields are never taken, so even a name
    // "playback 1" stays a name.
    if (const int n = substreams(fields.back(), "capture"); n >= 0) {
      pcm.capture = n;
    } else if (const int m = substreams(fields.back(), "playback"); m >= 0) {
      pcm.playback = m;
    } else {
      break;
    }
    fields.pop_back();
  }
  if (fields.size() < 2) return false;
  pcm.id = fields[0];
  pcm.name = fields[1];
  // Joins a name that was cut at its own separators: "Line" and "In" become "Line : In".
  for (size_t i = 2; i < fields.size(); ++i) pcm.name.append(" : ").append(fields[i]);
  return true;
}

// The pointer leads into cards and holds only while that vector is unchanged. Null means the card
// has no entry, which describe_stream accepts.
const AlsaCard *find_card(const std::vector<AlsaCard> &cards, int number) {
  for (const AlsaCard &card : cards) {
    if (card.number == number) return &card;
  }
  return nullptr;
}

// "pcmC0D3p": the device node of one direction of a PCM.
std::string node_name(const AlsaPcm &pcm, bool capture) {
  return "pcmC" + std::to_string(pcm.card) + "D" + std::to_string(pcm.device) + (capture ? "c" : "p");
}

DeviceDescription describe_stream(const AlsaCard *card, const AlsaPcm &pcm, bool capture,
                                  const std::string &node_folder) {
  const std::string card_name = card != nullptr ? card->short_name : "card " + std::to_string(pcm.card);
  DeviceDescription d;
  // The key is made of numbers and direction alone, so a device whose names change keeps its key.
  d.key = "alsa:" + std::to_string(pcm.card) + "-" + std::to_string(pcm.device) + (capture ? "-capture" : "-playback");
  d.display_name = card_name + ": " + pcm.name;
  d.device_class = capture ? "Audio/Source" : "Audio/Sink";
  d.caps = "audio/x-raw";
  // Free texts go through string_text, since a comma or quote in a name would otherwise break the
  // structure text.
  d.properties = "properties, device.api=(string)alsa, device.path=(string)" + string_text(node_folder + "/" + node_name(pcm, capture)) +
                 ", alsa.card=(int)" + std::to_string(pcm.card) + ", alsa.device=(int)" + std::to_string(pcm.device) +
                 ", alsa.id=(string)" + string_text(pcm.id) + ", alsa.name=(string)" + string_text(pcm.name) +
                 ", alsa.card_name=(string)" + string_text(card_name) + ", alsa.subdevices=(uint)" +
                 std::to_string(capture ? pcm.capture : pcm.playback);
  if (card != nullptr) {
    d.properties += ", alsa.driver=(string)" + string_text(card->driver) + ", alsa.long_card_name=(string)" +
                    string_text(card->long_name);
  }
  return d;
}

bool has_node(const std::vector<std::string> &node_names, const AlsaPcm &pcm, bool capture) {
  return std::find(node_names.begin(), node_names.end(), node_name(pcm, capture)) != node_names.end();
}

}  // namespace

std::vector<AlsaCard> parse_alsa_cards(std::string_view text) {
  std::vector<AlsaCard> cards;
  const std::vector<std::string_view> lines = lines_of(text);
  // The index moves twice for a card with a long name, so that line is not tried as a card of its
  // own.
  for (size_t i = 0; i < lines.size(); ++i) {
    AlsaCard card;
    if (!parse_card_line(lines[i], card)) continue;
    // The long name is the next line, indented.
    if (i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == ' ') card.long_name = trim(lines[++i]);
    cards.push_back(card);
  }
  return cards;
}

std::vector<AlsaPcm> parse_alsa_pcms(std::string_view text) {
  std::vector<AlsaPcm> pcms;
  for (std::string_view line : lines_of(text)) {
    AlsaPcm pcm;
    if (parse_pcm_line(line, pcm)) pcms.push_back(pcm);
  }
  return pcms;
}

std::vector<DeviceDescription> describe_alsa(const std::vector<AlsaCard> &cards, const std::vector<AlsaPcm> &pcms,
                                             const std::string &node_folder,
                                             const std::vector<std::string> &node_names) {
  std::vector<DeviceDescription> devices;
  for (const AlsaPcm &pcm : pcms) {
    const AlsaCard *card = find_card(cards, pcm.card);
    // Playback comes before capture, and each needs both its substream count and its node.
    if (pcm.playback > 0 && has_node(node_names, pcm, false)) devices.push_back(describe_stream(card, pcm, false, node_folder));
    if (pcm.capture > 0 && has_node(node_names, pcm, true)) devices.push_back(describe_stream(card, pcm, true, node_folder));
  }
  return devices;
}

}  // namespace tlx::sysdev
