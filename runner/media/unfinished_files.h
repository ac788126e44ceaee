// What becomes of a file output's file that is not whole: after a write failed part-way it
// is taken away at once (removePartialFile), so that nothing is left that could pass for a
// whole picture, video or recording; the files being written that are not whole yet (a GIF before its trailer, an MP4 before
// its index, a WAV before its sizes), kept where the process can reach them as it ends at
// once: abandonUnfinished deletes each and names it on stderr.
//
// The list is fixed-size and lock-free, so abandonUnfinished is safe from a signal handler
// or any thread. A path longer than kMaxPath, or one beyond the kMaxFiles at once, is not
// kept (such a file is left as it is).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace runner::media {

inline constexpr int kMaxUnfinishedFiles = 32;
inline constexpr int kMaxUnfinishedPath = 1024;

// Records a file being written; the slot to pass to markFinished, -1 when it is not kept.
int markUnfinished(const std::string& path);
// The file is whole (or closed for good): it is no longer deleted. -1 does nothing.
void markFinished(int slot);
// Deletes every unfinished file and writes "spritehost: NAME was not finished; deleted"
// for each to stderr (write(2) and unlink(2) only). How many there were.
int abandonUnfinished();

// Removes the file at path if the path names a regular file itself; a device, a pipe or a
// link (and what it points to) is left alone.
inline void removePartialFile(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) std::remove(path.c_str());
}

}  // namespace runner::media
