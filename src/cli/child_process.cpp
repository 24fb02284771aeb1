/*
 * Spawns a program with its standard error on a pipe and its standard output sent to /dev/null,
 * reads the pipe until it ends, then reaps the child. Start sets both the pid and the read end.
 * Read closes the read end at end of data, and Wait clears the pid. The destructor interrupts and
 * reaps a child that was never waited for.
 */
#include "cli/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace trelvix::cli {

TChildProcess::~TChildProcess() {
  if (FOut >= 0) ::close(FOut);
  if (FPid > 0) {
    ::kill(FPid, SIGINT);
    int status = 0;
    // The wait is retried only when a signal interrupts it, and it blocks until the child has
    // ended.
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool TChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_env, std::string& error) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of this and any later child. The only exception is the dup2
  // onto standard error, whose copy does not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  std::vector<std::string> env_strings;
  // The child's environment is the current one with `extra_env` appended, so a name already
  // present appears twice.
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const std::string& e : extra_env) env_strings.push_back(e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    error = "cannot start " + program + ": " + std::strerror(rc);
    return false;
  }
  FPid = pid;
  FOut = fds[0];
  return true;
}

std::string TChildProcess::Read() {
  if (FOut < 0) return {};
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(FOut, buf, sizeof buf);
    // Each call returns at most one 4096-byte chunk; the caller polls again for more.
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    if (n < 0 && errno == EINTR) continue;
    ::close(FOut);
    FOut = -1;
    return {};
  }
}

void TChildProcess::Signal(int signal_number) {
  if (FPid > 0) ::kill(FPid, signal_number);
}

int TChildProcess::Wait() {
  if (FPid <= 0) return -1;
  int status = 0;
  while (::waitpid(FPid, &status, 0) < 0) {
    if (errno != EINTR) {
      FPid = -1;
      return -1;
    }
  }
  FPid = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal reports 128 plus the signal number; for example, SIGINT (2) gives
  // 130.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace trelvix::cli
