// Elapsed time and peak resident memory of reading a graph file that holds
// one very long line between two edges. Peak memory is per process, so this
// is a plain program:
//
//   read_long_line [megabytes=60] [filler=space|nul|digits|comment]

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>

#include "graph/edge_list.hpp"

namespace {

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// The long line follows "e 0 1"; its text depends on the filler. Written in
// small pieces so that writing leaves no mark on the peak.
std::string writeFile(std::size_t megabytes, const std::string& filler) {
  const std::string piece = filler == "nul"       ? std::string(1, '\0')
                            : filler == "digits"  ? "1234567890"
                            : filler == "comment" ? "comment "
                                                  : " ";
  std::string chunk;
  while (chunk.size() < (std::size_t{1} << 16)) chunk += piece;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp ? tmp : "/tmp") + "/brelox_long_line_" + std::to_string(getpid()) + ".txt";
  std::ofstream out(path, std::ios::binary);
  out << "e 0 1\n" << (filler == "digits" ? "e 1 " : filler == "comment" ? "c " : "");
  for (std::size_t written = 0; written < (megabytes << 20); written += chunk.size()) out << chunk;
  out << "\ne 1 2\n";
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args{{"megabytes", "60"}, {"filler", "space"}};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto eq = a.find('=');
    if (eq == std::string::npos || !args.count(a.substr(0, eq))) {
      std::cerr << "usage: read_long_line [megabytes=60] [filler=space|nul|digits|comment]\n";
      return 2;
    }
    args[a.substr(0, eq)] = a.substr(eq + 1);
  }
  std::string path;
  try {
    path = writeFile(std::stoul(args["megabytes"]), args["filler"]);
    const double before = peakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    std::int32_t edgeCount = 0;
    std::int32_t vertexCount = 0;
    brelox::EdgeList edges;
    brelox::readGraphFile(path, edgeCount, vertexCount, edges);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::remove(path.c_str());
    const std::size_t expected = args["filler"] == "digits" ? 3 : 2;
    std::cout << args["megabytes"] << " MB line of " << args["filler"] << ": " << seconds << " s, peak RSS "
              << peakMegabytes() << " MB (" << before << " MB before reading), " << edgeCount << " edges\n";
    if (edges.size() != expected) {
      std::cerr << "read_long_line: expected " << expected << " edges\n";
      return 1;
    }
  } catch (const std::exception& e) {
    if (!path.empty()) std::remove(path.c_str());
    std::cerr << "read_long_line: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
