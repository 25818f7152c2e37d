/*
 * Builds the indented text form of a record by appending to one string, with a depth counter
 * setting the indentation. The begin calls raise the depth after writing their line and the end
 * calls lower it before writing their bracket, so a closing bracket lines up with the line that
 * opened it. Nothing checks that begin and end calls balance; the caller has to pair them. finish
 * comes last, because it moves the text out of the object.
 */
#include "text_format.h"

namespace ptp {

std::string quoted(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Reading bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8 text
  // passes through unchanged.
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

RecordText::RecordText(std::string_view name) {
  text_ += name;
  text_ += " {\n";
}

// The depth must not drop below zero, as the cast would turn it into a huge count.
void RecordText::indent() { text_.append(static_cast<size_t>(depth_) * 4, ' '); }

void RecordText::field(std::string_view name, std::string_view value) {
  indent();
  text_ += name;
  text_ += ": ";
  text_ += value;
  text_ += ",\n";
}

void RecordText::string_field(std::string_view name, std::string_view value) {
  field(name, std::string_view(quoted(value)));
}

void RecordText::begin_record(std::string_view field_name, std::string_view record_name) {
  indent();
  text_ += field_name;
  text_ += ": ";
  text_ += record_name;
  text_ += " {\n";
  ++depth_;
}

void RecordText::begin_list(std::string_view field_name) {
  indent();
  text_ += field_name;
  text_ += ": [\n";
  ++depth_;
}

void RecordText::string_entry(std::string_view value) {
  indent();
  text_ += quoted(value);
  text_ += ",\n";
}

void RecordText::end_list() {
  --depth_;
  indent();
  text_ += "],\n";
}

void RecordText::end_record() {
  --depth_;
  indent();
  text_ += "},\n";
}

std::string RecordText::finish() {
  text_ += "}";
  return std::move(text_);
}

}  // namespace ptp
