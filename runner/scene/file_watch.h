// Files watched for changes (--watch) through inotify on the folders that hold them, so a
// file an editor saves by writing another and renaming it over the old one is seen too.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace runner {

class FileWatch {
public:
    FileWatch();
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False with a reason when the system gives no watch.
    bool ok(std::string& error) const;
    // Watches these files too; files yet to be made count as well.
    void watch(const std::vector<std::string>& files);
    // True when a watched file was written (closed after writing) or renamed into place
    // since the last call. Never blocks, except for a moment after a change, so that the
    // rest of a save's writes come in with it.
    bool changed();

private:
    bool drain();  // reads the waiting events; true when one names a watched file

    int fd_ = -1;
    std::string error_;
    std::map<int, std::set<std::string>> names_;  // by watch descriptor: the watched files' names
};

}  // namespace runner
