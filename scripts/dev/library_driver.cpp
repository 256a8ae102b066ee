// Calls the estimator library's entry points the way the gateway does and
// prints every result to the last bit, so that two builds of the library can
// be compared. Usage: library_driver LIBRARY FILE B N X Y TRANCATION EXPNUM MCORE [guided]
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Table = std::vector<std::vector<double>>;
using Plain = void (*)(std::string, double, double, double, double, double, double, double, double*, double*,
                       Table*, double*, double*);
using Guided = void (*)(std::string, double, double, double, double, double, double, double, double*, double*,
                        Table*, double*, double*, double*, const std::atomic<bool>*);

int main(int argc, char* argv[]) {
  if (argc < 10) return 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) return 3;
  double n[7];
  for (int i = 0; i < 7; ++i) n[i] = std::strtod(argv[3 + i], nullptr);
  double estimate = 0, error = 0, time = 0, maxError = 0, ess = 0;
  Table table;
  if (argc > 10) {
    auto f = reinterpret_cast<Guided>(dlsym(library, "BX_DLL_guided"));
    f(argv[2], n[0], n[1], n[2], n[3], n[4], n[5], n[6], &estimate, &error, &table, &time, &maxError, &ess, nullptr);
  } else {
    auto f = reinterpret_cast<Plain>(dlsym(library, "BX_DLL"));
    f(argv[2], n[0], n[1], n[2], n[3], n[4], n[5], n[6], &estimate, &error, &table, &time, &maxError);
  }
  std::fflush(stdout);
  std::printf("estimate %.17g error %.17g maxError %.17g ess %.17g\n", estimate, error, maxError, ess);
  for (const auto& row : table) {
    for (double v : row) std::printf(" %.17g", v);
    std::printf("\n");
  }
  dlclose(library);
  return 0;
}
