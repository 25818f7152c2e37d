// Error texts and the chain form.
#include "error.h"

#include <winsock2.h>
#include <windows.h>

namespace ptp {

namespace {

// Each continuation byte carries six bits and the lead byte the rest, so U+20AC becomes E2 82 AC.
// The caller passes no surrogates and nothing above U+10FFFF.
void append_utf8(std::string &out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// One line of a cause, without a carriage return before its line feed.
void append_indented_lines(std::string &out, std::string_view text) {
  // Text "a\r\nb" gives "  a\n  b\n". Empty text still gives one line of two blanks, as does the
  // part after a final line feed.
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
    out += "  ";
    out += line;
    out += '\n';
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

}  // namespace

std::string narrow(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    bool high = code >= 0xD800 && code < 0xDC00;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. Advancing i here consumes the
      // low half, which would otherwise be read again as unpaired.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    append_utf8(out, code);
  }
  return out;
}

Error Error::system(uint32_t code) {
  WCHAR *buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer through the cast pointer,
  // and LocalFree must release it. IGNORE_INSERTS is needed because no arguments are passed for
  // placeholders in the text.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0) {
    text = narrow(std::u16string_view(reinterpret_cast<const char16_t *>(buffer), length));
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  } else {
    text = "Unknown error";
  }
  return Error(text + " (os error " + std::to_string(code) + ")");
}

Error Error::last_system_error() { return system(GetLastError()); }

Error Error::last_socket_error() { return system(static_cast<uint32_t>(WSAGetLastError())); }

// Walks the chain in a loop, so message "A" caused by "B" gives "A\n\nCaused by:\n\n  B\n". Only
// causes are indented; the outermost message is copied as it stands.
std::string Error::text() const {
  std::string out = message_ + "\n";
  for (const Error *cause = cause_.get(); cause != nullptr; cause = cause->cause()) {
    out += "\nCaused by:\n\n";
    append_indented_lines(out, cause->message());
  }
  return out;
}

}  // namespace ptp
