// SPDX-License-Identifier: MIT
// The packer's run inside the private directory: real processes (small shell
// scripts), real limits, and a look at what is left running afterwards.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/io_result.h"
#include "platform/private_dir.h"
#include "platform_test_support.h"

namespace gleanor::platform {
namespace {

namespace fs = std::filesystem;

// Writes small scripts into the temporary directory, has runCommand() start them inside the
// private directory, and compares the CommandResult with what the scripts left on disk. The
// private directory must exist before a run, so SetUp makes it and TearDown removes it. In the
// result, `end` says how the run finished; exitCode and bySignal are looked at for a program that
// exited, startResult for one that did not start.
class ChildProcessTest : public testing::InTempDir {
 protected:
  void SetUp() override {
    // The base class goes first because the private directory is expected inside its temporary
    // directory. The name is then asked for instead of being assumed equal to the one passed in.
    InTempDir::SetUp();
    ASSERT_EQ(makePrivateDirectory("", "GLEANOR.DIR"), 0);
    inside_ = dir.file(privateDirectoryName());
  }
  void TearDown() override {
    // Also runs after a test that has already removed the private directory itself.
    removePrivateDirectory();
    InTempDir::TearDown();
  }

  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir.write(name, "#!/bin/sh\n" + body);
    // Without the execute permission the start would be refused, as it is for PLAIN.TXT further
    // down. The path returned carries a drive prefix, the form in which these tests name a
    // program.
    fs::permissions(path, fs::perms::owner_all);
    return "C:" + path;
  }

  // Waits until the pid file that a script wrote is there; its pid.
  pid_t pidFrom(const std::string& name) {
    std::string text = testing::readFile(dir.file(name));
    // std::stol throws on an empty text, so that case gives -1 and fails the caller's check for a
    // positive pid.
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
  }

  std::string inside_;
  // Bytes, files and seconds, set high enough that the scripts run with them end by themselves.
  UnpackLimits roomy_{1u << 30, 10000, 60};
};

TEST_F(ChildProcessTest, EachWordArrivesWholeInsideThePrivateDirectory) {
  std::string longWord(300, 'w');
  // Spaces, quotes, an empty word and a redirection sign would be split, dropped or acted on if
  // the words passed through a shell; the last word is longer than 255 characters.
  std::vector<std::string> words = {
      "/C", "UNZIP", "C:/my lists/A B.ZIP", "\"quoted\"", "it's", "", ">NUL", longWord};
  std::string program = script("ARGS.SH",
                               "for w in \"$@\"; do printf '[%s]\\n' \"$w\"; done > ARGS.TXT\n"
                               "pwd > WHERE.TXT\ncat > STDIN.TXT\necho to-stdout\n"
                               "printf x > RUN.ME && chmod 4755 RUN.ME\n");
  CommandResult result = runCommand(program, words, roomy_);
  EXPECT_EQ(result.end, CommandEnd::exited);
  EXPECT_EQ(result.exitCode, 0);
  std::string expected;
  for (const std::string& w : words) expected += "[" + w + "]\n";
  EXPECT_EQ(testing::readFile(inside_ + "/ARGS.TXT"), expected);
  // canonical() resolves links in the temporary path, so that it can equal what pwd prints.
  EXPECT_EQ(testing::readFile(inside_ + "/WHERE.TXT"), fs::canonical(inside_).string() + "\n");
  EXPECT_EQ(testing::readFile(inside_ + "/STDIN.TXT"), "");
  struct stat info;
  ASSERT_EQ(::stat((inside_ + "/RUN.ME").c_str(), &info), 0);
  // The mask covers set-user-ID, set-group-ID, sticky and the three execute bits. The script set
  // 4755, so these bits must have been taken off by the time runCommand() returns.
  EXPECT_EQ(info.st_mode & 07111, 0u);
  // The run itself stays where it was.
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir.path()));
}

TEST_F(ChildProcessTest, NothingOfTheGroupOutlivesItsRun) {
  // The program leaves a child behind that would go on writing.
  std::string program =
      script("LEAVE.SH", "(while :; do : > LATE.TXT; sleep 0.05; done) &\necho $! > '" +
                             dir.file("LEFT.PID") + "'\nexit 0\n");
  CommandResult result = runCommand(program, {}, roomy_);
  EXPECT_EQ(result.end, CommandEnd::exited);
  pid_t left = pidFrom("LEFT.PID");
  ASSERT_GT(left, 0);
  // A killed process may take a moment to disappear, so it is polled every 10 ms for up to 2
  // seconds.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (testing::processIsRunning(left) && std::chrono::steady_clock::now() < until) usleep(10000);
  EXPECT_FALSE(testing::processIsRunning(left));
}

TEST_F(ChildProcessTest, LimitsStopItAndSayWhich) {
  struct Case {
    const char* what;
    const char* body;
    UnpackLimits limits;
    CommandEnd end;
  };
  // The deadline of 1 second falls in the third sleep of 0.4, so it counts the whole run and not
  // one command. Files of 20000 bytes pass the cap of 50000 with the third one. Five files under a
  // limit of five are still allowed: the count has to be exceeded.
  const Case cases[] = {
      {"one deadline for all it does",
       "sleep 0.4; sleep 0.4; sleep 0.4; sleep 30\n",
       {1u << 30, 10000, 1},
       CommandEnd::deadlinePassed},
      {"a file larger than the byte cap",
       "head -c 100000 /dev/zero > BIG.TXT\n",
       {50000, 10000, 60},
       CommandEnd::capPassed},
      {"files that together pass the byte cap",
       "i=0; while [ $i -lt 100 ]; do head -c 20000 /dev/zero > F$i.TXT; i=$((i+1)); sleep 0.05; "
       "done\n",
       {50000, 10000, 60},
       CommandEnd::capPassed},
      {"more files than allowed",
       "i=0; while [ $i -lt 1000 ]; do : > F$i.TXT; i=$((i+1)); sleep 0.01; done\n",
       {1u << 30, 10, 60},
       CommandEnd::capPassed},
      {"exactly as many files as allowed",
       "for i in 1 2 3 4 5; do : > F$i.TXT; done\n",
       {1u << 30, 5, 60},
       CommandEnd::exited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files left by one case could otherwise count toward the caps of the next, above all the last
    // one, which allows just five.
    emptyPrivateDirectory();
    std::string program = script("LIMIT.SH", c.body);
    auto started = std::chrono::steady_clock::now();
    CommandResult result = runCommand(program, {}, c.limits);
    EXPECT_EQ(result.end, c.end);
    // Far below the sleep of 30 and the deadlines of 60 seconds, so a stop that merely waited for
    // those would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(ChildProcessTest, ExitCodesAndSignalsAreTold) {
  CommandResult failed = runCommand(script("FAIL.SH", "exit 7\n"), {}, roomy_);
  EXPECT_EQ(failed.end, CommandEnd::exited);
  EXPECT_EQ(failed.exitCode, 7);
  EXPECT_FALSE(failed.bySignal);
  CommandResult killed = runCommand(script("KILL.SH", "kill -SEGV $$\n"), {}, roomy_);
  EXPECT_EQ(killed.end, CommandEnd::exited);
  EXPECT_TRUE(killed.bySignal);
  // The shell's convention for a death by signal. bySignal is what tells it from a program that
  // exits with the same number.
  EXPECT_EQ(killed.exitCode, 128 + SIGSEGV);
}

TEST_F(ChildProcessTest, AProgramThatCannotStartIsToldWithItsCode) {
  dir.write("PLAIN.TXT", "not a program");
  fs::create_directory(dir.file("FOLDER"));
  const std::pair<std::string, int> cases[] = {{"C:" + dir.file("MISSING"), rcFileNotFound},
                                               {"C:" + dir.file("NODIR/MISSING"), rcPathNotFound},
                                               {"C:" + dir.file("PLAIN.TXT"), rcAccessDenied},
                                               {"C:" + dir.file("FOLDER"), rcAccessDenied},
                                               {"", rcFileNotFound}};
  for (const auto& [program, code] : cases) {
    CommandResult result = runCommand(program, {"x"}, roomy_);
    EXPECT_EQ(result.end, CommandEnd::notStarted) << program;
    EXPECT_EQ(result.startResult, code) << program;
  }
  // Without the private directory even a good script is not started. The fetch at the end covers
  // the runs above as well: a failed start is told in the result and not left pending.
  removePrivateDirectory();
  CommandResult nowhere = runCommand(script("OK.SH", "exit 0\n"), {}, roomy_);
  EXPECT_EQ(nowhere.end, CommandEnd::notStarted);
  EXPECT_EQ(fetchIoResult(), 0);
}

}  // namespace
}  // namespace gleanor::platform
