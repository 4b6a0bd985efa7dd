/*
 * Judges a path by a single stat call, without opening it.
 */
#include "common/regular.h"

#include <sys/stat.h>

namespace eqmap {

std::string not_regular(const std::string& path) {
  struct stat st;
  // A failed stat leaves st unset, so its result is tested before the mode is looked at.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISFIFO(st.st_mode)) return "a pipe (FIFO)";
  if (S_ISCHR(st.st_mode)) return "a character device";
  if (S_ISBLK(st.st_mode)) return "a block device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

}  // namespace eqmap
