/*
 * Builds one shell command line from the arguments, each single-quoted, runs it through popen,
 * collects stdout from the pipe and stderr from a file, and reports the exit status.
 */
#include "cli_runner.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "support/temp_dir.h"

namespace trelvix::test {
std::string Quote(const std::string& s) {
  std::string q = "'";
  // Each single quote becomes '\'' (close, escaped quote, reopen), so a'b gives 'a'\''b'.
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& err_file,
                 const std::vector<std::string>& env, const std::string& working_dir) {
  std::string cmd;
  if (!working_dir.empty()) cmd = "cd " + Quote(working_dir) + " && ";
  if (!env.empty()) {
    cmd += "env";
    for (const auto& e : env) cmd += " " + Quote(e);
    cmd += " ";
  }
  cmd += Quote(TRELVIX_CLI);
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(err_file);
  CliResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  // A process ended by a signal has no exit status, so -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(err_file);
  return r;
}

}  // namespace trelvix::test
