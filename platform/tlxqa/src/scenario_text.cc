#include "scenario_text.h"

#include <glib.h>

std::vector<std::string> qa_logical_lines(const gchar *text) {
  std::vector<std::string> lines;
  std::string current;
  g_auto(GStrv) raw = g_strsplit(text, "\n", -1);
  for (gchar **line = raw; *line != nullptr; ++line) {
    std::string piece = g_strstrip(*line);
    if (current.empty() && (piece.empty() || piece[0] == '#')) continue;
    bool continued = !piece.empty() && piece.back() == '\\';
    if (continued) piece.pop_back();
    current += piece;
    if (continued) {
      current += ' ';
      continue;
    }
    lines.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

