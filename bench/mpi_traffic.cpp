// Bytes the processes of an MPI job send one another per experiment, against
// N: every process's part of the combination (and, for the pilot, its
// broadcast), summed over the processes.
//
//   mpirun -np K build/mpi_traffic [side=30] [B=10] [mcore=0]
//
// For N = 40, 400 and 4000 on the side x side grid, uniform method, one
// experiment each: the truncated mode at (0, 1) and the polynomial mode with
// the point (1, 1). The graph is built by every process, as the program's
// broadcast of it happens once per call and not per experiment.

#include <mpi.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "experiments/experiments.hpp"
#include "support/run_request.hpp"
#include "mpi/mpi_group.hpp"
#include "support/test_graphs.hpp"

namespace {

std::map<std::string, std::string> keyValues(int argc, char** argv) {
  std::map<std::string, std::string> values;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq != std::string::npos) values[arg.substr(0, eq)] = arg.substr(eq + 1);
  }
  return values;
}

int intOr(const std::map<std::string, std::string>& values, const std::string& key, int fallback) {
  const auto it = values.find(key);
  return it == values.end() ? fallback : std::atoi(it->second.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const brelox::MpiSession session(argc, argv);
  brelox::MpiGroup group(MPI_COMM_WORLD);
  const auto values = keyValues(argc, argv);
  const int side = intOr(values, "side", 30);
  const int B = intOr(values, "B", 10);
  const int mcore = intOr(values, "mcore", 0);
  const brelox::EdgeList grid = brelox::testing::gridGraph(side, side);
  const int vertices = side * side;
  if (group.rank() == 0) {
    std::cout << side << "x" << side << " grid, B = " << B << ", " << group.size() << " processes\n"
              << "mode        N      bytes per experiment   seconds\n";
  }
  for (const bool truncated : {true, false}) {
    for (const int N : {40, 400, 4000}) {
      brelox::Request s =
          truncated ? brelox::testing::request(1, B, N, 0, mcore, 0, 1) : brelox::testing::request(1, B, N, 0, mcore, 1, 1);
      s.seed = 1;
      s.group = &group;
      const std::int64_t before = group.bytesSent();
      const double start = MPI_Wtime();
      if (truncated) {
        brelox::testing::runTruncated(grid, vertices, s, nullptr);
      } else {
        brelox::testing::runPolynomial(grid, vertices, s, nullptr);
      }
      const double seconds = MPI_Wtime() - start;
      std::int64_t mine = group.bytesSent() - before;
      std::int64_t total = 0;
      MPI_Reduce(&mine, &total, 1, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
      if (group.rank() == 0) {
        std::cout << (truncated ? "truncated " : "polynomial") << "  " << N << "\t" << total << "\t\t\t" << seconds
                  << std::endl;
      }
    }
  }
  return 0;
}
