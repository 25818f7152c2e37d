// The YUV4MPEG2 stream: a text header line, then frames of raw planes.
//
//   "YUV4MPEG2" followed by parameters, each a space, a letter and a value,
//   ended by "\n":
//     W<width>  H<height>        pixels, both required, >= 1
//     F<n>:<d>                   frames per second, both >= 1
//     I<p|t|b|m>                 progressive, top or bottom field first, mixed
//     A<n>:<d>                   pixel aspect ratio (0:0 unknown)
//     C<420jpeg|422|444|mono>    the planes (4:2:0 with centred chroma, 4:2:2,
//                                4:4:4, luma only)
//     X<text>                    a comment, ignored by readers
//   Each frame: "FRAME" (parameters may follow, ignored), "\n", then the Y
//   plane, then U and V, rows packed without padding: chroma of 4:2:0 is
//   ceil(W/2) x ceil(H/2), of 4:2:2 ceil(W/2) x H.
//
// Example, 16x16 at 25 fps:
//   "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n" then per frame
//   "FRAME\n" and 384 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tlx::y4m {

constexpr std::string_view kMagic = "YUV4MPEG2";
constexpr std::string_view kFrameMagic = "FRAME";
constexpr std::size_t kMaxHeaderLength = 256;  // a reader stops looking for the "\n" after this

enum class Chroma { k420, k422, k444, kMono };
enum class Interlace { kProgressive, kTopFirst, kBottomFirst, kMixed };

struct Header {
  int width = 0;
  int height = 0;
  int fps_n = 0;
  int fps_d = 0;
  int par_n = 0;  // 0:0 unknown
  int par_d = 0;
  Interlace interlace = Interlace::kProgressive;
  Chroma chroma = Chroma::k420;
  std::string comment;  // written as X<comment> when not empty; no blanks or newlines
  bool operator==(const Header &) const = default;
};

// The header line, "\n" included.
std::string write_header(const Header &header);
// The line that starts each frame.
std::string frame_header();
// Reads a header line (without its "\n"); false with a one-line reason in
// *error when (1) it does not start with the magic, (2) a parameter is
// empty or has an unknown letter, (3) a number is not a whole decimal in
// range, (4) the colour space is not one of ours, or (5) W, H or F is
// missing. Unknown X comments are kept; success only means no fault was found.
bool parse_header(std::string_view line, Header *header, std::string *error);
// Bytes of one frame's planes (int sizes keep it below 2^64).
std::uint64_t frame_size(const Header &header);

}  // namespace tlx::y4m
