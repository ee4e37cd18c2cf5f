// Writing whole files and descriptors, with the operating system's error when it fails.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace scrivane {

// Writes all of `data` to file descriptor `fd`, retrying short and interrupted writes.
std::error_code write_all(int fd, std::string_view data);

// Creates or truncates the file at `path` and writes `data` into it.
std::error_code write_file(const std::filesystem::path& path, std::string_view data);

}  // namespace scrivane
