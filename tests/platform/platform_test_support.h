// SPDX-License-Identifier: MIT
// Helpers for the host-layer tests: a current directory that is put back, and
// a clean pending result around each test.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/io_result.h"
#include "platform/text_file.h"
#include "support/run_gleanor.h"

namespace gleanor::testing {

// Runs a test inside a fresh temporary directory and returns to the old one.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_ = buffer;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    platform::fetchIoResult();
  }
  void TearDown() override {
    platform::fetchIoResult();
    platform::setTextBlockSizeForTesting(0);
    platform::setLocaleUtf8ForTesting(false);
    ASSERT_EQ(chdir(saved_.c_str()), 0);
  }

  TempDir dir;

 private:
  std::string saved_;
};

struct ChildOutput {
  int status = -1;  // the child's exit code, -1 when it did not end normally
  std::string out;
  std::string err;
};

// Runs `body` in a forked child with standard input fed from `input` (then
// closed) and standard output and error caught; the child exits with what
// `body` returns. Keeps the state of this process (console buffers, the end
// of standard input) out of the test.
template <typename Body>
ChildOutput runInChild(Body body, const std::string& input = "") {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  // The input is in the pipe before the child starts, so that a child that asks
  // at once whether a key is waiting sees it however slow the parent is.
  // (Test inputs are far smaller than a pipe holds.)
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  in[1] = -1;
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
    _exit(body());
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ChildOutput result;
  struct pollfd watch[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0 && poll(watch, 2, 10000) > 0) {
    for (int k = 0; k < 2; ++k) {
      if (watch[k].fd < 0 || watch[k].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(watch[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        into[k]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(watch[k].fd);
        watch[k].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace gleanor::testing
