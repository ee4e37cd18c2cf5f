/*
 * Writes bytes to descriptors and files through POSIX calls, returning errno as a system error
 * code, empty on success.
 */
#include "scrivane/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace scrivane {

std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // Interrupted writes are retried; other failures return errno.
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::error_code write_file(const std::filesystem::path& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code code = write_all(fd, data);
  // A close error is reported only when writing succeeded.
  if (::close(fd) != 0 && !code) code = {errno, std::system_category()};
  return code;
}

}  // namespace scrivane
