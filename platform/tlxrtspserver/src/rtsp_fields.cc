/*
 * Turns the text of RTSP header fields and request URIs into checked values, and reports bad input
 * through the result: an empty optional, an empty string or an error text. A Transport header is
 * cut into alternatives, each read parameter by parameter until one is acceptable. A Range header
 * is cut into two times, each built from a whole part and a fraction and held in nanoseconds. A
 * URI is reduced to its path, from which the stream number can then be split off. A number must
 * fill its whole piece of text, and no state is kept between calls.
 */
#include "rtsp_fields.h"

#include <charconv>
#include <vector>

#include "rtsp_message.h"

namespace tlx::rtsp {

namespace {

constexpr std::string_view kControlPrefix = "stream=";
// Four digits go with the bound of 9999 that split_stream passes to parse_number.
constexpr std::size_t kMaxStreamDigits = 4;

// Cuts s at each separator and trims the blanks around the pieces. Empty pieces are kept: "a,,b"
// gives three, and an empty s gives one. The result is therefore never empty, which lets
// read_alternative call front() without a check. The pieces are views into the caller's text and
// must not outlive it.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = s.find(separator);
    parts.push_back(trim_blanks(s.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

template <typename T>
std::optional<T> parse_number(std::string_view s, T min, T max) {
  // Wider than T, so that the range is checked before the value is narrowed: 300 for an 8-bit T is
  // refused and does not become 44.
  unsigned long value = 0;
  if (s.empty() || s.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // For an unsigned type from_chars takes no sign or leading blank, and end must reach the end of
  // s, so "+5" and "80x" both fail.
  if (ec != std::errc() || end != s.data() + s.size() || value < min || value > max) return std::nullopt;
  return static_cast<T>(value);
}

// "a-b" or "a": the pair of numbers, the second one more than the first
// when absent.
template <typename T>
std::optional<std::pair<T, T>> parse_pair(std::string_view s, T min, T max) {
  const std::size_t dash = s.find('-');
  auto first = parse_number<T>(s.substr(0, dash), min, max);
  if (!first) return std::nullopt;
  if (dash == std::string_view::npos) {
    // There is no number after max: 65535 + 1 would wrap to 0 in 16 bits.
    if (*first == max) return std::nullopt;
    return std::pair<T, T>{*first, static_cast<T>(*first + 1)};
  }
  // After a dash the second number is required, so "5000-" is refused.
  auto second = parse_number<T>(s.substr(dash + 1), min, max);
  if (!second) return std::nullopt;
  return std::pair<T, T>{*first, *second};
}

std::string_view unquote(std::string_view s) {
  // The size check keeps a single quote character from counting as both the opening and the
  // closing one.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// One alternative of the header, or the reason it is refused.
TransportChoice read_alternative(std::string_view spec, std::string_view peer_address) {
  TransportChoice choice;
  std::vector<std::string_view> params = split(spec, ';');
  const std::string_view profile = params.front();
  Transport t;
  if (equal_ignoring_case(profile, "RTP/AVP") || equal_ignoring_case(profile, "RTP/AVP/UDP")) {
    t.kind = Transport::Kind::kUdp;
  } else if (equal_ignoring_case(profile, "RTP/AVP/TCP")) {
    t.kind = Transport::Kind::kInterleaved;
  } else {
    choice.error = "transport " + std::string(params.front()) + " is not RTP/AVP";
    return choice;
  }
  bool have_ports = false;
  // The first unacceptable parameter refuses the whole alternative. Names not tested below, such
  // as unicast, are passed over, and so is client_port on an interleaved transport.
  for (std::size_t i = 1; i < params.size(); ++i) {
    const std::string_view param = params[i];
    const std::size_t eq = param.find('=');
    const std::string_view name = param.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : param.substr(eq + 1);
    if (equal_ignoring_case(name, "multicast")) {
      choice.error = "multicast is not served";
      return choice;
    }
    // The comparison is on text, so the address has to be written exactly as in peer_address. A
    // destination without a value passes.
    if (equal_ignoring_case(name, "destination") && !value.empty() && unquote(value) != peer_address) {
      choice.error = "RTP goes only to the client's own address";
      return choice;
    }
    // Quotes are optional and case does not matter, but a mode without a value is refused, since
    // empty text is not PLAY.
    if (equal_ignoring_case(name, "mode") && !equal_ignoring_case(unquote(value), "PLAY")) {
      choice.error = "only mode PLAY is served";
      return choice;
    }
    if (equal_ignoring_case(name, "client_port") && t.kind == Transport::Kind::kUdp) {
      auto ports = parse_pair<std::uint16_t>(value, 1, 65535);
      if (!ports) {
        choice.error = "a bad client_port";
        return choice;
      }
      t.client_rtp_port = ports->first;
      t.client_rtcp_port = ports->second;
      have_ports = true;
    }
    if (equal_ignoring_case(name, "interleaved") && t.kind == Transport::Kind::kInterleaved) {
      // RTCP takes the channel after RTP's, so 255 is no RTP channel.
      auto channels = parse_pair<std::uint8_t>(value, 0, 255);
      // "255" alone already fails in parse_pair; the second test catches a pair such as "255-0".
      if (!channels || channels->first == 255) {
        choice.error = "bad interleaved channels";
        return choice;
      }
      // Without this parameter channel stays empty, which shows that the client asked for none.
      t.channel = channels->first;
    }
  }
  if (t.kind == Transport::Kind::kUdp && !have_ports) {
    choice.error = "UDP without client_port";
    return choice;
  }
  choice.transport = t;
  return choice;
}

constexpr std::uint64_t kNsPerSecond = 1000000000;
constexpr std::size_t kMaxTimeDigits = 12;  // whole seconds or hours: far past any media, no overflow

// Digits only, at most max_digits of them.
std::optional<std::uint64_t> parse_digits(std::string_view s, std::size_t max_digits) {
  std::uint64_t value = 0;
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// ".5" as nanoseconds; digits past the ninth are cut off.
std::optional<std::uint64_t> parse_fraction(std::string_view s) {
  // No fraction counts as zero, while a dot with nothing after it is refused.
  if (s.empty()) return 0;
  if (s.front() != '.' || s.size() == 1) return std::nullopt;
  s.remove_prefix(1);
  std::uint64_t ns = 0, scale = kNsPerSecond;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // For ".25" scale is 100000000, then 10000000, so ns becomes 200000000 + 50000000. After the
    // ninth digit scale is 0: later digits add nothing but must still be digits.
    scale /= 10;
    ns += static_cast<std::uint64_t>(c - '0') * scale;
  }
  return ns;
}

// "12.5" or "0:01:02.5" (minutes and seconds below 60) as nanoseconds.
std::optional<std::uint64_t> parse_npt_time(std::string_view s) {
  // "0:01:02.5" splits into "0:01:02" and ".5", which give 62 seconds and 500000000 ns. The whole
  // part needs a digit, so ".5" alone is refused.
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const auto fraction = parse_fraction(dot == std::string_view::npos ? std::string_view{} : s.substr(dot));
  if (!fraction) return std::nullopt;
  std::uint64_t seconds = 0;
  if (whole.find(':') == std::string_view::npos) {
    const auto value = parse_digits(whole, kMaxTimeDigits);
    if (!value) return std::nullopt;
    seconds = *value;
  } else {
    const std::vector<std::string_view> parts = split(whole, ':');
    // Minutes and seconds take exactly two digits while hours may take one, so "1:2:3" is refused.
    if (parts.size() != 3 || parts[1].size() != 2 || parts[2].size() != 2) return std::nullopt;
    const auto hours = parse_digits(parts[0], kMaxTimeDigits);
    const auto minutes = parse_digits(parts[1], 2);
    const auto secs = parse_digits(parts[2], 2);
    if (!hours || !minutes || !secs || *minutes > 59 || *secs > 59) return std::nullopt;
    seconds = *hours * 3600 + *minutes * 60 + *secs;
  }
  return seconds * kNsPerSecond + *fraction;
}

}  // namespace

std::optional<NptRange> parse_range(std::string_view header) {
  constexpr std::string_view kUnit = "npt=";
  std::string_view value = trim_blanks(header.substr(0, header.find(';')));
  if (value.size() < kUnit.size() || !equal_ignoring_case(value.substr(0, kUnit.size()), kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  // Times carry no sign, so the first dash is the separator: "-8" is an empty start and an end of
  // 8 seconds.
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view start = trim_blanks(value.substr(0, dash));
  const std::string_view end = trim_blanks(value.substr(dash + 1));
  NptRange range;
  // An empty start and "now" both leave start_ns empty, but the text is still told apart below:
  // "npt=now-" is accepted.
  if (!start.empty() && !equal_ignoring_case(start, "now")) {
    range.start_ns = parse_npt_time(start);
    if (!range.start_ns) return std::nullopt;
  }
  if (!end.empty()) {
    range.end_ns = parse_npt_time(end);
    // An end equal to the start is refused too. Without a start the end is held against 0, so
    // "npt=-0" fails.
    if (!range.end_ns || *range.end_ns <= range.start_ns.value_or(0)) return std::nullopt;
  } else if (start.empty()) {
    return std::nullopt;  // "npt=-" names no time at all
  }
  return range;
}

TransportChoice choose_transport(std::string_view header, std::string_view peer_address) {
  TransportChoice first;
  for (std::string_view spec : split(header, ',')) {
    TransportChoice choice = read_alternative(spec, peer_address);
    if (choice.transport) return choice;
    // Only the first refusal is kept, so the error speaks of the client's preferred transport when
    // all of them fail.
    if (first.error.empty()) first = choice;
  }
  if (first.error.empty()) first.error = "no transport";
  return first;
}

std::string_view session_id(std::string_view header) { return trim_blanks(header.substr(0, header.find(';'))); }

std::string request_path(std::string_view uri) {
  constexpr std::string_view kScheme = "rtsp://";
  if (uri.size() >= kScheme.size() && equal_ignoring_case(uri.substr(0, kScheme.size()), kScheme)) {
    uri.remove_prefix(kScheme.size());
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return {};
    uri.remove_prefix(slash);
  }
  // A URI such as "*", or one with another scheme, does not start with a slash here and ends as an
  // empty path.
  if (uri.empty() || uri.front() != '/') return {};
  // The query is cut before the trailing slashes, so that "/a/b/?q" gives "/a/b". A path of "/"
  // alone is kept.
  uri = uri.substr(0, uri.find_first_of("?#"));
  while (uri.size() > 1 && uri.back() == '/') uri.remove_suffix(1);
  return std::string(uri);
}

StreamPath split_stream(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Something must stand before the last slash to be the media's path, so "/stream=1" is not
  // split.
  if (slash != std::string_view::npos && slash > 0) {
    std::string_view last = path.substr(slash + 1);
    if (last.starts_with(kControlPrefix)) {
      last.remove_prefix(kControlPrefix.size());
      // More than four digits are replaced by an empty view, which parse_number refuses.
      // "/a/stream=12345" thus falls through and is returned whole, with no stream.
      if (auto n = parse_number<unsigned>(last.size() <= kMaxStreamDigits ? last : std::string_view{}, 0, 9999)) {
        return {std::string(path.substr(0, slash)), *n};
      }
    }
  }
  return {std::string(path), std::nullopt};
}

}  // namespace tlx::rtsp
