// SPDX-License-Identifier: MIT
// Unpacking ahead (see unpack_ahead.h). A queue of the archives foreseen, in
// the list's order, at most one more than there are workers. Workers take the
// first one nobody has started; the main thread, on reaching an archive a
// worker is still unpacking, takes the next one meanwhile instead of waiting
// idle. The main thread alone opens archives, makes and empties staging areas
// and reports; workers only unpack into the area they are given.
#include "archive/unpack_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_file.h"
#include "platform/fatal_signals.h"
#include "platform/io_result.h"
#include "platform/private_dir.h"
#include "platform/system.h"

namespace gleanor::archive::ahead {

namespace {

// Two workers at most: beyond that the disk, not the inflating, sets the pace.
constexpr unsigned kMostWorkers = 2;

enum class Step { waiting, running, done };

struct Task {
  std::string path;
  InProcessFormat format = InProcessFormat::none;
  platform::UnpackLimits limits;
  platform::ByteFile file;
  int area = 0;
  Step step = Step::waiting;
  InProcessEnd end = InProcessEnd::leftToPacker;
  std::atomic<bool> stop{false};
};

struct Ahead {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Task>> tasks;  // in the list's order
  std::vector<std::thread> workers;
  std::vector<int> freeAreas;  // staging areas made and empty
  int workerCount = -1;        // not yet decided
  bool quitting = false;
  bool off = false;  // the list turned out otherwise than foreseen

  ~Ahead() { stop(); }

  // GLEANOR_UNPACK_AHEAD names the number of workers (0: none); by default
  // one fewer than the cores.
  void decideWorkers() {
    if (workerCount >= 0) return;
    std::string named = platform::getEnv("GLEANOR_UNPACK_AHEAD");
    unsigned count = std::thread::hardware_concurrency();
    count = count > 1 ? count - 1 : 0;
    if (!named.empty() && named.size() <= 2 &&
        std::all_of(named.begin(), named.end(), [](char c) { return c >= '0' && c <= '9'; }))
      count = static_cast<unsigned>(std::stoi(named));
    workerCount = static_cast<int>(std::min(count, kMostWorkers));
  }

  std::size_t depth() const { return static_cast<std::size_t>(workerCount) + 1; }

  // The first task after `from` that nobody has started; nullptr when none.
  Task* firstWaiting(std::size_t from) {
    for (std::size_t i = from; i < tasks.size(); ++i)
      if (tasks[i]->step == Step::waiting) return tasks[i].get();
    return nullptr;
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      Task* task = nullptr;
      changed.wait(lock, [&] { return quitting || (task = firstWaiting(0)) != nullptr; });
      if (quitting) return;
      run(*task, lock);
    }
  }

  // Unpacks the task into its staging area, the lock released meanwhile.
  void run(Task& task, std::unique_lock<std::mutex>& lock) {
    task.step = Step::running;
    lock.unlock();
    InProcessEnd end =
        unpackOpenedInProcess(task.file, task.format, task.limits, task.area, &task.stop);
    lock.lock();
    task.end = end;
    task.step = Step::done;
    changed.notify_all();
  }

  // Drops the first task: stopped, waited for, its area emptied for reuse.
  void dropFirst(std::unique_lock<std::mutex>& lock) {
    Task& task = *tasks.front();
    task.stop = true;
    changed.wait(lock, [&] { return task.step != Step::running; });
    platform::closeByte(task.file);
    platform::fetchIoResult();
    platform::emptyPrivateDirectory(task.area);
    freeAreas.push_back(task.area);
    tasks.pop_front();
  }

  void stop() {
    {
      std::unique_lock<std::mutex> lock(mutex);
      quitting = true;
      for (auto& task : tasks) task->stop = true;
      changed.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    std::unique_lock<std::mutex> lock(mutex);
    while (!tasks.empty()) dropFirst(lock);
    for (int area : freeAreas) platform::removeStagingArea(area);
    freeAreas.clear();
    workerCount = -1;
    quitting = false;
    off = false;
  }
};

Ahead& ahead() {
  static Ahead state;
  return state;
}

}  // namespace

bool wanted() {
  Ahead& a = ahead();
  a.decideWorkers();
  std::lock_guard<std::mutex> lock(a.mutex);
  return !a.off && a.workerCount > 0 && a.tasks.size() < a.depth();
}

void foresee(std::string_view path, InProcessFormat format, const platform::UnpackLimits& limits) {
  Ahead& a = ahead();
  if (!wanted()) return;
  int area = 0;
  if (!a.freeAreas.empty()) {
    area = a.freeAreas.back();
    a.freeAreas.pop_back();
  } else {
    area = platform::makeStagingArea();
  }
  auto task = std::make_unique<Task>();
  if (area != 0) platform::openByteRead(task->file, path);
  if (area == 0 || platform::fetchIoResult() != 0) {
    // Left for the run to meet: it then reports what it finds.
    if (area != 0) a.freeAreas.push_back(area);
    a.off = true;
    return;
  }
  task->path = path;
  task->format = format;
  task->limits = limits;
  task->area = area;
  std::lock_guard<std::mutex> lock(a.mutex);
  while (static_cast<int>(a.workers.size()) < a.workerCount)
    a.workers.push_back(platform::startThreadWithoutSignals([&a] { a.work(); }));
  a.tasks.push_back(std::move(task));
  a.changed.notify_all();
}

InProcessEnd unpack(std::string_view path, InProcessFormat format,
                    const platform::UnpackLimits& limits) {
  Ahead& a = ahead();
  std::unique_lock<std::mutex> lock(a.mutex);
  auto same = [&](const std::unique_ptr<Task>& task) {
    return task->path == path && task->format == format &&
           task->limits.maxBytes == limits.maxBytes && task->limits.maxFiles == limits.maxFiles &&
           task->limits.seconds == limits.seconds;
  };
  auto found = std::find_if(a.tasks.begin(), a.tasks.end(), same);
  if (found == a.tasks.end()) {
    // Not foreseen: the list is not read as it was ahead; nothing more is taken ahead.
    if (!a.tasks.empty()) a.off = true;
    while (!a.tasks.empty()) a.dropFirst(lock);
    lock.unlock();
    return unpackInProcess(path, format, limits);
  }
  while (!same(a.tasks.front())) a.dropFirst(lock);
  Task& task = *a.tasks.front();
  if (task.step == Step::waiting) {
    // Nobody has started it: unpacked straight into the private directory.
    task.step = Step::running;
    lock.unlock();
    InProcessEnd end = unpackOpenedInProcess(task.file, task.format, task.limits, 0, nullptr);
    lock.lock();
    task.step = Step::done;
    a.dropFirst(lock);
    return end;
  }
  // A worker has it: the next one is unpacked here meanwhile.
  if (task.step == Step::running)
    if (Task* next = a.firstWaiting(1)) a.run(*next, lock);
  a.changed.wait(lock, [&] { return task.step == Step::done; });
  InProcessEnd end = task.end;
  // One ahead took too much memory beside the run's own, or its files could not
  // move: unpacked here and now instead.
  if (end == InProcessEnd::notTakenAhead ||
      (end == InProcessEnd::unpacked && platform::adoptStagingArea(task.area) != 0)) {
    platform::emptyPrivateDirectory();
    a.dropFirst(lock);
    lock.unlock();
    return unpackInProcess(path, format, limits);
  }
  a.dropFirst(lock);
  return end;
}

void stop() {
  ahead().stop();
}

}  // namespace gleanor::archive::ahead
