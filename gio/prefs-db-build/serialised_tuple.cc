#include "serialised_tuple.h"

#include <algorithm>

namespace prefs {
namespace {

gsize round_up(gsize offset, gsize alignment) { return (offset + alignment - 1) / alignment * alignment; }

// The layout of the complete type at the front of type, which it removes.
TypeLayout take_layout(std::string_view &type) {
  const char code = type.front();
  type.remove_prefix(1);
  switch (code) {
    case 'b':
    case 'y':
      return {1, 1};
    case 'n':
    case 'q':
      return {2, 2};
    case 'i':
    case 'u':
    case 'h':
      return {4, 4};
    case 'x':
    case 't':
    case 'd':
      return {8, 8};
    case 'v':
      return {8, 0};
    case 'a':
    case 'm':
      return {take_layout(type).alignment, 0};
    case '(':
    case '{': {
      // Members follow each other at their alignments; the tuple has a
      // fixed size only when all of them have, and "()" is one byte.
      TypeLayout tuple;
      gsize end = 0;
      bool fixed = true;
      while (type.front() != ')' && type.front() != '}') {
        const TypeLayout member = take_layout(type);
        tuple.alignment = std::max(tuple.alignment, member.alignment);
        if (member.fixed_size == 0) fixed = false;
        if (fixed) end = round_up(end, member.alignment) + member.fixed_size;
      }
      type.remove_prefix(1);
      if (fixed) tuple.fixed_size = end == 0 ? 1 : round_up(end, tuple.alignment);
      return tuple;
    }
    default:  // s, o, g
      return {1, 0};
  }
}

// The size of a tuple of body_size bytes with offsets framing offsets in
// the fewest bytes each that can address the whole.
gsize framed_size(gsize body_size, gsize offsets, gsize *offset_size) {
  for (gsize size : {gsize{1}, gsize{2}, gsize{4}}) {
    if (body_size + size * offsets <= (guint64{1} << (8 * size)) - 1) {
      *offset_size = size;
      return body_size + size * offsets;
    }
  }
  *offset_size = 8;
  return body_size + 8 * offsets;
}

}  // namespace

TypeLayout type_layout(std::string_view type) { return take_layout(type); }

void TupleWriter::start_member(TypeLayout layout) {
  body_.resize(round_up(body_.size(), layout.alignment), '\0');
  alignment_ = std::max(alignment_, layout.alignment);
}

void TupleWriter::end_member(TypeLayout layout) {
  last_variable_ = layout.fixed_size == 0;
  if (!last_variable_) return;
  fixed_ = false;
  if (end_count_ < kInlineEnds)
    ends_[end_count_] = body_.size();
  else
    more_ends_.push_back(body_.size());
  ++end_count_;
}

void TupleWriter::add(TypeLayout layout, std::string_view bytes) {
  start_member(layout);
  body_.append(bytes);
  end_member(layout);
}

void TupleWriter::add_tagged(char tag, TypeLayout value, std::string_view bytes) {
  // The pair's alignment is its value's; the tag byte is padded up to it.
  TypeLayout pair{value.alignment, 0};
  if (value.fixed_size != 0) pair.fixed_size = round_up(round_up(1, value.alignment) + value.fixed_size, value.alignment);
  start_member(pair);
  const gsize start = body_.size();
  body_.push_back(tag);
  body_.resize(round_up(body_.size(), value.alignment), '\0');
  body_.append(bytes);
  if (pair.fixed_size != 0) body_.resize(start + pair.fixed_size, '\0');
  end_member(pair);
}

std::string TupleWriter::finish(gsize spare) {
  // The tuple goes into a block of its exact size (and spare), and the body
  // keeps its room for the next tuple: one block per tuple, however it grew.
  std::string tuple;
  if (fixed_) {
    const gsize size = round_up(std::max(body_.size(), gsize{1}), alignment_);
    tuple.reserve(size + spare);
    tuple.append(body_);
    tuple.resize(size, '\0');
  } else {
    // The last member's end is the end of the body; the first member's
    // offset goes last.
    const gsize count = end_count_ - (last_variable_ ? 1 : 0);
    gsize offset_size = 0;
    tuple.reserve(framed_size(body_.size(), count, &offset_size) + spare);
    tuple.append(body_);
    for (gsize i = count; i-- > 0;) {
      const gsize end = i < kInlineEnds ? ends_[i] : more_ends_[i - kInlineEnds];
      for (gsize byte = 0; byte < offset_size; ++byte) tuple.push_back(static_cast<char>((end >> (8 * byte)) & 0xFF));
    }
  }
  body_.clear();
  more_ends_.clear();
  end_count_ = 0;
  alignment_ = 1;
  fixed_ = true;
  last_variable_ = false;
  return tuple;
}

StringArrayWriter::StringArrayWriter(gsize count, gsize size) : size_(size) {
  array_.resize(framed_size(size, count, &offset_size_));
}

// Each string goes after the one before it, its end into its place among
// the offsets after the strings.
void StringArrayWriter::add(std::string_view string) {
  std::copy(string.begin(), string.end(), array_.begin() + static_cast<gssize>(written_));
  written_ += string.size();
  array_[written_++] = '\0';
  for (gsize byte = 0; byte < offset_size_; ++byte)
    array_[size_ + added_ * offset_size_ + byte] = static_cast<char>((written_ >> (8 * byte)) & 0xFF);
  ++added_;
}

std::string StringArrayWriter::finish() { return std::move(array_); }

std::string serialised_string_array(std::span<const std::string_view> strings) {
  gsize size = 0;
  for (std::string_view string : strings) size += string.size() + 1;
  StringArrayWriter array(strings.size(), size);
  for (std::string_view string : strings) array.add(string);
  return array.finish();
}

std::string_view serialised_bytes(GVariant *normal) {
  return {static_cast<const char *>(g_variant_get_data(normal)), g_variant_get_size(normal)};
}

}  // namespace prefs
