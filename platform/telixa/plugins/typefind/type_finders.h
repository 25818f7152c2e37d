// The type finders: each looks at the first bytes of a stream (and, when
// the length is known, at bytes counted from its end) and says what media
// type they hold and how sure it is. They are pure functions over a byte
// source, so they are tested on plain byte strings and registered in the
// registry as type-finder features by the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tlx::typefind {

// What a finder may read of the stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // size bytes at offset (negative: from the end); empty when the stream
  // does not hold them or they are not available yet.
  virtual std::span<const std::uint8_t> peek(std::int64_t offset, std::size_t size) const = 0;
  // The whole stream's length, or 0 when it is not known.
  virtual std::uint64_t length() const = 0;
};

// A finder's answer: probability 0 means "not this type".
struct Suggestion {
  unsigned probability = 0;  // 0..100, as TlxTypeFindProbability
  std::string caps;          // caps text of the type found
};

using Finder = Suggestion (*)(const ByteSource &source);

struct FinderEntry {
  const char *name;        // feature name (letters, digits and "_.+-")
  unsigned rank;           // TLX_RANK_*
  Finder find;
  const char *extensions;  // comma-separated, or nullptr
  const char *caps;        // the caps it can detect
};

// Every finder, in the order they are registered.
std::span<const FinderEntry> finders();

// How many bytes from the start the finders look at, at most: the type
// finding element decides once it holds this many (or the stream ended).
constexpr std::size_t kMaxPeek = 4096;

// A source over bytes held in memory; with complete set the span is the
// whole stream, so its length is known and reads from the end work.
class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes, bool complete = true)
      : bytes_(bytes), complete_(complete) {}
  std::span<const std::uint8_t> peek(std::int64_t offset, std::size_t size) const override;
  std::uint64_t length() const override { return complete_ ? bytes_.size() : 0; }

 private:
  std::span<const std::uint8_t> bytes_;
  bool complete_;
};

}  // namespace tlx::typefind
