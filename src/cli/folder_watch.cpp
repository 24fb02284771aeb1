/*
 * Turns inotify events on a folder tree into a list of video files whose writing has finished.
 * Events and periodic folder scans both go through Seen, which records a file in FPending with its
 * size and whether a local writer still has it open. TakeComplete later re-stats each pending file
 * and moves those that are closed and unchanged in size for FSettle into FTaken, keyed by size and
 * modification stamp. FTaken keeps a file that was reported once from coming back until its stamp
 * differs. Start fills the folder map that events and rescans resolve paths against.
 */
#include "cli/folder_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "profile/input_scan.h"

namespace trelvix::cli {
namespace {

namespace fs = std::filesystem;

// IN_ONLYDIR makes adding a watch fail on anything but a directory. Close-after-write and move-in
// mark a file finished; create and modify mark one still being written.
constexpr uint32_t kFileEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO |
                                 IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;

}  // namespace

TFolderWatch::TFolderWatch(std::chrono::milliseconds settle, std::chrono::milliseconds rescan)
    : FSettle(settle), FRescanEvery(rescan) {}

TFolderWatch::~TFolderWatch() {
  if (FFd >= 0) ::close(FFd);
}

bool TFolderWatch::Candidate(const std::string& name) const {
  const std::string file = fs::path(name).filename().string();
  // The video extensions leave temporary names (film.mkv.part, film.mkv.crdownload) out.
  return !file.empty() && file[0] != '.' && profile::IsVideoFileName(file) &&
         !profile::IsOwnOutputName(file);
}

// Gives the size and the modification time in nanoseconds. A missing path, or anything but a
// regular file, gives false and leaves stamp untouched.
bool TFolderWatch::StampOf(const std::string& file, TStamp& stamp) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp = {static_cast<uint64_t>(st.st_size),
           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return true;
}

bool TFolderWatch::Start(const std::string& folder, bool recursive, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "not a folder: " + folder;
    return false;
  }
  // Non-blocking, so ReadEvents can drain the queue until read fails instead of waiting.
  FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0) {
    error = std::string("cannot watch folders: ") + std::strerror(errno);
    return false;
  }
  FRecursive = recursive;
  FRoot = folder;
  const int wd = ::inotify_add_watch(FFd, folder.c_str(), kFileEvents);
  if (wd < 0) {
    error = "cannot watch " + folder + ": " + std::strerror(errno);
    // FFd stays open here; the destructor closes it.
    return false;
  }
  FFolders[wd] = folder;
  // Hidden folders and symbolic links are not watched. A folder that cannot be watched is skipped
  // silently, and an iteration error ends the walk.
  if (recursive)
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec) &&
          it->path().filename().string().front() != '.') {
        const int sub = ::inotify_add_watch(FFd, it->path().c_str(), kFileEvents);
        if (sub >= 0) FFolders[sub] = it->path().string();
      }
  FLastRescan = TClock::now();
  return true;
}

void TFolderWatch::AddFolder(const std::string& folder, TClock::time_point now) {
  if (!FRecursive || fs::path(folder).filename().string().front() == '.') return;
  const int wd = ::inotify_add_watch(FFd, folder.c_str(), kFileEvents);
  if (wd < 0) return;
  FFolders[wd] = folder;
  // What was put into it before the watch began is found by looking.
  std::error_code ec;
  // A folder created and filled before its watch existed gave no events for its contents, so each
  // entry is looked at now: sub-folders recursively, and videos as already closed.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec))
      AddFolder(it->path().string(), now);
    else if (Candidate(it->path().string()))
      Seen(it->path().string(), false, now);
  }
}

// A file that vanished drops out of pending. One already reported with the same stamp is ignored
// unless a writer has it open again. Otherwise its entry is created or refreshed, which restarts
// its settle time.
void TFolderWatch::Seen(const std::string& file, bool open, TClock::time_point now) {
  TStamp stamp;
  if (!StampOf(file, stamp)) {
    FPending.erase(file);
    return;
  }
  const auto taken = FTaken.find(file);
  if (taken != FTaken.end() && taken->second == stamp && !open) return;  // as it was taken
  TPending& p = FPending[file];
  p.open = open;
  p.size = stamp.first;
  p.changed = now;
}

void TFolderWatch::ReadEvents(TClock::time_point now) {
  // The alignment lets each event be read in place; events follow one another, each with its name
  // of e->len bytes.
  alignas(inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(FFd, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: all taken
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      // Events were lost when the kernel queue overflowed, so every watched folder is scanned.
      if (e->mask & IN_Q_OVERFLOW) {
        Rescan(now);
        continue;
      }
      const auto folder = FFolders.find(e->wd);
      if (folder == FFolders.end()) continue;
      // IN_IGNORED arrives once a watch is removed, for example when its folder is deleted, so its
      // descriptor is forgotten.
      if (e->mask & (IN_DELETE_SELF | IN_IGNORED)) {
        FFolders.erase(folder);
        continue;
      }
      if (e->len == 0) continue;
      const std::string path = (fs::path(folder->second) / e->name).string();
      if (e->mask & IN_ISDIR) {
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) AddFolder(path, now);
        continue;
      }
      if (!Candidate(path)) continue;
      // Forgotten entirely, so a file that later appears under the same name is reported anew.
      if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
        FPending.erase(path);
        FTaken.erase(path);
      } else if (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        Seen(path, false, now);
      } else if (e->mask & (IN_CREATE | IN_MODIFY)) {
        Seen(path, true, now);
      }
    }
  }
}

// Finds files that changed without events, such as ones written over a network share. It only
// looks at entries directly inside watched folders, and each candidate that is not pending and
// whose stamp differs from its reported one enters pending as closed.
void TFolderWatch::Rescan(TClock::time_point now) {
  FLastRescan = now;
  std::vector<std::string> folders;
  for (const auto& [wd, folder] : FFolders) folders.push_back(folder);
  for (const std::string& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().string();
      if (!Candidate(file) || FPending.contains(file)) continue;
      TStamp stamp;
      const auto taken = FTaken.find(file);
      if (StampOf(file, stamp) && (taken == FTaken.end() || taken->second != stamp))
        Seen(file, false, now);
    }
  }
}

std::vector<std::string> TFolderWatch::TakeComplete(TClock::time_point now) {
  if (now - FLastRescan >= FRescanEvery) Rescan(now);
  std::vector<std::string> complete;
  for (auto it = FPending.begin(); it != FPending.end();) {
    TStamp stamp;
    if (!StampOf(it->first, stamp)) {
      it = FPending.erase(it);
      continue;
    }
    TPending& p = it->second;
    // A size change restarts the settle time. For example, with FSettle at 2 s, a closed file that
    // last grew at t=10 s is reported by the first call at or after t=12 s. A file still open
    // waits however long its size stays put.
    if (stamp.first != p.size) {
      p.size = stamp.first;
      p.changed = now;
    } else if (!p.open && now - p.changed >= FSettle) {
      complete.push_back(it->first);
      // The stored stamp lets Seen and Rescan tell a later change apart from the same file.
      FTaken[it->first] = stamp;
      it = FPending.erase(it);
      continue;
    }
    ++it;
  }
  std::sort(complete.begin(), complete.end(), profile::NameOrderLess);
  return complete;
}

// Marks a file as reported with its present stamp; a file that cannot be stamped is only dropped
// from pending.
void TFolderWatch::Known(const std::string& file) {
  TStamp stamp;
  if (StampOf(file, stamp)) FTaken[file] = stamp;
  FPending.erase(file);
}

}  // namespace trelvix::cli
