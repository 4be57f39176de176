/*
 * Both take-back rules cut a failed append's bytes off the file's end only after fstat shows that
 * end is still where that append left it.
 */
#include "WholeAppend.h"

#include <sys/stat.h>

namespace common {

void TakeBackToSizeBefore(int fd, off_t sizeBefore, size_t done) {
  struct stat after {};
  // For example, sizeBefore 100 and done 7 are cut back only while the file is 107 bytes long.
  if (done > 0 && fstat(fd, &after) == 0 &&
      after.st_size == sizeBefore + static_cast<off_t>(done)) {
    if (ftruncate(fd, sizeBefore) != 0) {
      // The cut text stays.
    }
  }
}

void TakeBackFromEnd(int fd, size_t done) {
  struct stat status {};
  if (done > 0 && fstat(fd, &status) == 0 && lseek(fd, 0, SEEK_CUR) == status.st_size) {
    if (ftruncate(fd, status.st_size - static_cast<off_t>(done)) != 0) {
      // The cut text stays.
    }
  }
}

}  // namespace common
