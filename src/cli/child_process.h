// One child process of the command line: started with its standard error on a pipe (its
// standard output discarded), read without blocking, interrupted, waited for. Main thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace trelvix::cli {

class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();  // an unfinished child is interrupted and waited for
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts `program` with `args` (args[0] is the program's name) and the environment plus
  // `extra_env` ("NAME=value"). False with `error` set when it cannot start.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extra_env, std::string& error);

  // The pipe to poll for its output; -1 once it is closed.
  int OutputFd() const { return FOut; }
  // Reads what is there; "" at the end (the pipe is then closed).
  std::string Read();
  // Sends a signal (once started, until waited for).
  void Signal(int signal_number);
  // Waits for the end (call after the pipe reached its end). The exit status: the code, or
  // 128 + the signal that ended it.
  int Wait();
  bool Running() const { return FPid > 0; }

 private:
  pid_t FPid = -1;
  int FOut = -1;
};

}  // namespace trelvix::cli
