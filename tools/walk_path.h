// The directories of a walk from its top to the one being read, by device
// and inode, so that a link or a mount leading back up is not followed
// (tlx-sniff and tlx-probe walk the directories they are given).
#pragma once

#include <glib/gstdio.h>

#include <utility>
#include <vector>

namespace tlx::tools {

class WalkPath {
 public:
  // Enters the directory at path; false, entering nothing, when it is
  // already on the walk or cannot be looked at.
  bool enter(const gchar *path) {
    GStatBuf st;
    if (g_stat(path, &st) != 0) return false;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    for (const auto &up : steps_)
      if (up == id) return false;
    steps_.push_back(id);
    return true;
  }
  // Leaves the directory entered last.
  void leave() { steps_.pop_back(); }

 private:
  std::vector<std::pair<dev_t, ino_t>> steps_;
};

}  // namespace tlx::tools
