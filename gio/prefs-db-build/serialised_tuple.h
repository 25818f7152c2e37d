// Serialising a tuple from the serialised bytes of its members, the way
// GVariant lays one out in normal form: each member at its alignment with
// zero padding, a fixed-size tuple padded to its alignment, and for a tuple
// of variable size the end offsets of its variable members but the last,
// in reverse order at the end, each in the fewest bytes (1, 2, 4 or 8) that
// address the whole tuple.
//
// The stored tuples of the settings database are built this way, so that a
// key costs one variant instead of a tree of them that is then serialised.
#pragma once

#include <glib.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace prefs {

// How a type is laid out: its alignment, and its size when all its values
// have the same size (0 otherwise).
struct TypeLayout {
  gsize alignment = 1;
  gsize fixed_size = 0;
};

// The layout of a complete, valid type string.
TypeLayout type_layout(std::string_view type);

// A tuple being serialised member by member. The member bytes must be those
// of a value of the member's type in normal form.
class TupleWriter {
 public:
  void add(std::string_view type, std::string_view bytes) { add(type_layout(type), bytes); }
  void add(TypeLayout layout, std::string_view bytes);

  // Adds the pair (tag, value) of a byte and a value laid out as given,
  // written in place.
  void add_tagged(char tag, TypeLayout value, std::string_view bytes);

  // The tuple's bytes, with room for spare more; the writer is left empty,
  // for the next tuple.
  std::string finish(gsize spare = 0);

 private:
  void start_member(TypeLayout layout);
  void end_member(TypeLayout layout);

  std::string body_;
  // Where each member of variable size ends: the first few in place.
  static constexpr gsize kInlineEnds = 8;
  gsize ends_[kInlineEnds] = {};
  std::vector<gsize> more_ends_;
  gsize end_count_ = 0;
  gsize alignment_ = 1;
  bool fixed_ = true;
  bool last_variable_ = false;  // whether the member added last has a variable size
};

// An array of strings as GVariant lays it out: each string with its zero
// byte, then the end offset of each, in order, in the fewest bytes that
// address the whole array; an empty array has no bytes.
std::string serialised_string_array(std::span<const std::string_view> strings);

// The same, written in one block for count strings whose size (with a zero
// byte each) is known beforehand; exactly those must be added.
class StringArrayWriter {
 public:
  StringArrayWriter(gsize count, gsize size);

  void add(std::string_view string);
  // The array's bytes; the writer is spent.
  std::string finish();

 private:
  std::string array_;
  gsize size_;         // the strings' bytes, where the offsets start
  gsize offset_size_ = 0;
  gsize written_ = 0;  // the strings' bytes so far
  gsize added_ = 0;    // the strings so far
};

// The serialised bytes of a value in normal form.
std::string_view serialised_bytes(GVariant *normal);

}  // namespace prefs
