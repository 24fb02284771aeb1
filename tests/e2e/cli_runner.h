// Runs the headless converter as a user runs it from a shell, for the whole-program tests.
#pragma once

#include <string>
#include <vector>

namespace trelvix::test {

struct CliResult {
  int exit_code = -1;  // -1: it did not exit normally (a signal)
  std::string out;     // stdout
  std::string err;     // stderr
};

// `s` quoted for a POSIX shell.
std::string Quote(const std::string& s);

// Runs the converter with `args`, each passed as one argument, with `env` ("NAME=value" each)
// added to the environment, in `working_dir` when one is given. stderr goes through `err_file`,
// which is overwritten.
CliResult RunCli(const std::vector<std::string>& args, const std::string& err_file,
                 const std::vector<std::string>& env = {}, const std::string& working_dir = {});

}  // namespace trelvix::test
