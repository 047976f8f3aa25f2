// SPDX-License-Identifier: MIT
// The one handler of the signals that end the run (INT, TERM, HUP, QUIT): it
// puts a terminal left in raw mode back, stops the packer's process group and
// removes the run's private directory, then lets the signal take its ordinary
// course. Only async-signal-safe calls are made in it.
#include "platform/fatal_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

#include "platform/host_internal.h"

namespace gleanor::platform {

namespace {

void endBySignal(int sig) {
  host::restoreTerminalNow();
  host::stopPackerGroupNow();
  host::removePrivateDirectoryNow();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(sig, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action ends the program
}

}  // namespace

void installFatalSignalHandlers() {
  struct sigaction handler {};
  handler.sa_handler = endBySignal;
  sigemptyset(&handler.sa_mask);
  // While one of them is handled, the others wait.
  for (int sig : host::kFatalSignals) sigaddset(&handler.sa_mask, sig);
  for (int sig : host::kFatalSignals) {
    struct sigaction old {};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &handler, nullptr);
  }
}

void releaseRunResources() {
  host::FatalSignalsHeld held;
  host::stopPackerGroupNow();
  host::removePrivateDirectoryNow();
}

std::thread startThreadWithoutSignals(std::function<void()> body) {
  // A new thread starts with the mask of the thread that makes it.
  host::FatalSignalsHeld held;
  return std::thread(std::move(body));
}

namespace host {
FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : kFatalSignals) sigaddset(&blocked, sig);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &saved);
}

FatalSignalsHeld::~FatalSignalsHeld() {
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}
}  // namespace host

}  // namespace gleanor::platform
