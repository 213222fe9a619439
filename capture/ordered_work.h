// Work on numbered items spread over the machine's cores, taken in and handed
// back in their own order: for frames that are drawn in order, encoded each on
// its own, and written to a file (or renamed into place) in order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Threads to use for items that each take `bytes` of memory while worked on:
// one per core, but no more than a gigabyte's worth (an 8K screen's frame is
// 133 MB as 32-bit pixels), and at least one.
inline unsigned worker_count(std::size_t bytes) {
  const std::size_t budget = std::size_t{1} << 30;
  const std::size_t fit = std::max<std::size_t>(1, budget / std::max<std::size_t>(1, bytes));
  return static_cast<unsigned>(
      std::min<std::size_t>(fit, std::max(1u, std::thread::hardware_concurrency())));
}

// For k = 0 .. count-1: `produce(k)` on the calling thread in order, then
// `work(k, item)` on one of `workers` threads, then `consume(k, result)` back
// on the calling thread in order. A few items per worker are under way at
// most, so memory stays the same however many there are. Stops at the first
// error `consume` returns, and returns it ("" when all are done); the results
// not yet consumed are then dropped.
template <typename Item, typename Result>
std::string ordered_work(std::uint32_t count, unsigned workers,
                         const std::function<Item(std::uint32_t)>& produce,
                         const std::function<Result(std::uint32_t, Item&)>& work,
                         const std::function<std::string(std::uint32_t, Result&)>& consume) {
  const std::uint32_t window = 2 * workers;
  std::mutex lock;
  std::condition_variable wanted, done;
  std::deque<std::pair<std::uint32_t, Item>> waiting;
  std::map<std::uint32_t, Result> finished;
  bool stop = false;

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      std::unique_lock guard(lock);
      for (;;) {
        wanted.wait(guard, [&] { return stop || !waiting.empty(); });
        if (stop) return;
        auto [k, item] = std::move(waiting.front());
        waiting.pop_front();
        guard.unlock();
        Result result = work(k, item);
        guard.lock();
        finished.emplace(k, std::move(result));
        done.notify_one();
      }
    });
  }

  std::string error;
  std::uint32_t produced = 0;
  for (std::uint32_t consumed = 0; consumed < count && error.empty();) {
    std::unique_lock guard(lock);
    auto next = finished.find(consumed);
    if (next == finished.end() && produced < count && produced - consumed < window) {
      guard.unlock();
      Item item = produce(produced);
      guard.lock();
      waiting.emplace_back(produced++, std::move(item));
      wanted.notify_one();
      continue;
    }
    done.wait(guard, [&] { return (next = finished.find(consumed)) != finished.end(); });
    Result result = std::move(next->second);
    finished.erase(next);
    guard.unlock();
    error = consume(consumed++, result);
  }
  {
    const std::lock_guard guard(lock);
    stop = true;
    wanted.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  return error;
}
