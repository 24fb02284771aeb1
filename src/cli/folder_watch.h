// Watching a folder for videos that appear in it (inotify): a file is complete once its writer
// has closed it (or moved it in) and its size has not changed for a settling time; a file that
// shows up without events (a writer over a network share) is complete once its size has not
// changed for that time. The converter's own outputs, hidden files (its work files) and
// temporary names (film.mkv.part) are never reported. A file reported once is reported again
// only when it changes. Main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace trelvix::cli {

class TFolderWatch {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TFolderWatch(std::chrono::milliseconds settle = std::chrono::seconds(2),
                        std::chrono::milliseconds rescan = std::chrono::seconds(5));
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Starts watching `folder` (and the folders below it when `recursive`, also those made later).
  // False with `error` set when it cannot.
  bool Start(const std::string& folder, bool recursive, std::string& error);
  // The descriptor to poll for events.
  int Fd() const { return FFd; }
  // Takes the events that are there (when Fd() is readable).
  void ReadEvents(TClock::time_point now = TClock::now());
  // The files complete by `now`, in name order; each is then known as it is (see Known).
  std::vector<std::string> TakeComplete(TClock::time_point now = TClock::now());
  // A file the caller has taken itself (those there at start): reported again only when it
  // changes.
  void Known(const std::string& file);

 private:
  struct TPending {
    uint64_t size = 0;
    TClock::time_point changed;
    bool open = false;  // a local writer has it open (written, not yet closed)
  };
  using TStamp = std::pair<uint64_t, int64_t>;  // size and change time of a file

  bool Candidate(const std::string& name) const;
  void AddFolder(const std::string& folder, TClock::time_point now);
  void Rescan(TClock::time_point now);
  void Seen(const std::string& file, bool open, TClock::time_point now);
  static bool StampOf(const std::string& file, TStamp& stamp);

  std::chrono::milliseconds FSettle, FRescanEvery;
  int FFd = -1;
  bool FRecursive = false;
  std::string FRoot;
  std::map<int, std::string> FFolders;  // watch descriptor to folder
  std::map<std::string, TPending> FPending;
  std::map<std::string, TStamp> FTaken;
  TClock::time_point FLastRescan;
};

}  // namespace trelvix::cli
