#include "StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace acquisition {

TInheritedDescriptors OpenClosedStandardDescriptors() {
  TInheritedDescriptors inherited;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    inherited.closed[fd] = true;
    // open() takes the lowest free descriptor: this one, as those below are
    // open by now.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      inherited.ok = false;
      if (opened >= 0) {
        close(opened);
      }
    }
  }
  return inherited;
}

}  // namespace acquisition
