// inotify watches on the folders of the watched files, matched by name.
#include "runner/scene/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace runner {

namespace {

constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
// How long a change is left to settle: an editor's save may be a few writes.
constexpr auto kSettle = std::chrono::milliseconds(40);

}  // namespace

FileWatch::FileWatch() {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) error_ = std::string("cannot watch files: ") + std::strerror(errno);
}

FileWatch::~FileWatch() {
    if (fd_ >= 0) close(fd_);
}

bool FileWatch::ok(std::string& error) const {
    error = error_;
    return fd_ >= 0;
}

void FileWatch::watch(const std::vector<std::string>& files) {
    if (fd_ < 0) return;
    namespace fs = std::filesystem;
    for (const std::string& file : files) {
        std::error_code ec;
        const fs::path full = fs::absolute(file, ec).lexically_normal();
        if (ec) continue;
        const int wd = inotify_add_watch(fd_, full.parent_path().c_str(), kEvents);
        if (wd >= 0) names_[wd].insert(full.filename().string());  // a folder watched already keeps its wd
    }
}

bool FileWatch::drain() {
    bool hit = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return hit;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            const auto it = names_.find(e->wd);
            if (it != names_.end() && e->len > 0 && it->second.count(e->name) > 0) hit = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

bool FileWatch::changed() {
    if (fd_ < 0 || !drain()) return false;
    std::this_thread::sleep_for(kSettle);
    drain();
    return true;
}

}  // namespace runner
