#include "numeric/parallel_for.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "numeric/floating_point.hpp"

namespace brelox {

void serially(std::size_t count, const std::function<void(std::size_t)>& body) {
  for (std::size_t i = 0; i < count; ++i) body(i);
}

#ifndef BRELOX_PLAIN_THREADS
void onAllCores(std::size_t count, const std::function<void(std::size_t)>& body) {
  const FloatingPointSettings callers = FloatingPointSettings::ofThisThread();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
    callers.applyToThisThread();
    for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
  });
}
#else
// ThreadSanitizer cannot see the synchronisation inside the prebuilt
// parallel library and reports its internals; plain threads, whose start and
// join it understands, let it check this code's own sharing instead.
void onAllCores(std::size_t count, const std::function<void(std::size_t)>& body) {
  const std::size_t workers = std::max<std::size_t>(2, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (std::size_t i = w; i < count; i += workers) body(i);
    });
  }
  for (std::size_t i = 0; i < count; i += workers) body(i);
  for (auto& t : threads) t.join();
}
#endif

}  // namespace brelox
