// What a file output does with its file when a write fails part-way: takes it away, so that
// nothing is left that could pass for a whole picture, video or recording.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace runner {

// Removes the file at path if the path names a regular file itself; a device, a pipe or a
// link (and what it points to) is left alone.
inline void removePartialFile(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) std::remove(path.c_str());
}

}  // namespace runner
