// SPDX-License-Identifier: MIT
// A packet that gleanor wrote, carried by a real mailer: two Debian binkd
// instances on 127.0.0.1, the sender polling the receiver once from its
// Binkley-style outbound; crashmail then tosses what arrived in the receiver's
// inbound.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fido/fido_peers.h"
#include "support/run_gleanor.h"

extern char** environ;

namespace gleanor::testing {
namespace {

namespace fs = std::filesystem;

std::string findBinkd() {
  for (const char* dirName : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    std::string candidate = std::string(dirName) + "/binkd";
    if (fs::exists(candidate)) return candidate;
  }
  return "";
}

// A port of 127.0.0.1 that was free a moment ago (0 when none could be had).
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

// One binkd node: its configuration, outbound, inbound and log in `root`.
std::string nodeConfig(const std::string& root, const std::string& address,
                       const std::string& sysop, const std::string& extra) {
  for (const char* sub : {"outb", "inb"}) fs::create_directories(root + "/" + sub);
  return "log " + root +
         "/binkd.log\n"
         "loglevel 6\n"
         "conlog 0\n"
         "domain fidonet " +
         root +
         "/outb 2\n"
         "address " +
         address +
         "@fidonet\n"
         "sysname \"" +
         sysop +
         "'s node\"\n"
         "sysop \"" +
         sysop +
         "\"\n"
         "location \"Loopback\"\n"
         "nodeinfo 115200,TCP,BINKP\n"
         "inbound " +
         root +
         "/inb\n"
         "inbound-nonsecure " +
         root + "/inb\n" + extra;
}

// The receiving binkd, a server in the background for the life of the object.
class Receiver {
 public:
  Receiver(const std::string& binkd, const std::string& config, const std::string& consoleFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> words = {binkd, "-s", config};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, binkd.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Receiver() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  bool started() const { return pid_ > 0; }
  // Still running (not ended, for instance because its port was taken).
  bool running() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// Waits until `log` holds `text`, the server is gone, or ten seconds passed.
bool waitForLogLine(const std::string& log, const std::string& text, const Receiver& receiver) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (readFile(log).find(text) != std::string::npos) return true;
    if (!receiver.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(BinkdDelivery, PacketCarriedByTheMailerIsTossedAsWritten) {
  std::string binkd = findBinkd();
  if (binkd.empty()) GTEST_SKIP() << "binkd is not installed (Debian package binkd)";
  std::string crashmail = findCrashmail();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";

  TempDir dir;
  const std::string sender = dir.file("sender");
  const std::string receiver = dir.file("receiver");
  dir.write("IN.TXT",
            "NODELIST.ZIP  The nodelist of this week\r\n"
            "             file request NODELIST\r\n"
            "TERMINL.ZIP   A terminal for points\r\n");

  // The receiver listens on a port chosen now; should another program take it
  // first, the next try takes another.
  std::unique_ptr<Receiver> server;
  int port = 0;
  for (int attempt = 0; attempt < 3 && !server; ++attempt) {
    port = freePort();
    ASSERT_NE(port, 0) << "no free port on 127.0.0.1";
    fs::remove_all(receiver);
    dir.write("receiver.cfg", nodeConfig(receiver, "2:2426/1200", "Sysop Team",
                                         "iport " + std::to_string(port) + "\nlisten 127.0.0.1\n"));
    server =
        std::make_unique<Receiver>(binkd, dir.file("receiver.cfg"), dir.file("receiver.console"));
    ASSERT_TRUE(server->started());
    if (!waitForLogLine(receiver + "/binkd.log", "listen on 127.0.0.1:" + std::to_string(port),
                        *server))
      server.reset();
  }
  ASSERT_TRUE(server) << "the receiving binkd did not listen:\n"
                      << readFile(receiver + "/binkd.log")
                      << readFile(dir.file("receiver.console"));

  dir.write("sender.cfg",
            nodeConfig(sender, "2:2426/1201", "Ann",
                       "node 2:2426/1200@fidonet 127.0.0.1:" + std::to_string(port) + " -\n"));
  RunResult written = runGleanor(
      dir, {"-input", "IN.TXT", "-fl", "-from", "ZIP", "-output", "FOUND.TXT", "-pktpath",
            "sender/outb", "-me", "Ann@2:2426/1201", "-user", "Sysop_Team@2:2426/1200"});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  ASSERT_EQ(namesIn(sender + "/outb"), std::vector<std::string>{"097A04B0.OUT"});
  const std::string sent = readFile(sender + "/outb/097A04B0.OUT");

  RunOptions poll;
  poll.program = binkd;
  poll.args = {"-p", dir.file("sender.cfg")};
  poll.cwd = dir.path();
  poll.timeoutSeconds = 60;
  RunResult session = runProgram(poll);
  server.reset();  // the receiver has finished its session once the sender has
  const std::string logs = readFile(sender + "/binkd.log") + readFile(receiver + "/binkd.log");
  ASSERT_EQ(session.exitCode, 0) << session.err << logs;

  // Sent and taken off the sender's outbound; arrived whole under a packet name.
  EXPECT_FALSE(fs::exists(sender + "/outb/097A04B0.OUT")) << logs;
  std::vector<std::string> arrived;
  for (const std::string& name : namesIn(receiver + "/inb"))
    if (fs::path(name).extension() == ".pkt") arrived.push_back(name);
  ASSERT_EQ(arrived.size(), 1u) << logs;
  EXPECT_EQ(readFile(receiver + "/inb/" + arrived[0]), sent);

  TossResult t = tossInbound(crashmail, receiver + "/inb", "2:2426/1200");
  ASSERT_TRUE(tossedWhole(t, 1));
  EXPECT_EQ(t.netmail[0].from, "Ann");
  EXPECT_EQ(t.netmail[0].to, "Sysop Team");
  EXPECT_EQ(t.netmail[0].subject, "Re: ZIP");
  EXPECT_EQ(t.netmail[0].text,
            "NODELIST.ZIP  The nodelist of this week\r"
            "             file request NODELIST\r"
            "TERMINL.ZIP   A terminal for points\r");
}

}  // namespace
}  // namespace gleanor::testing
