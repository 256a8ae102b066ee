// Reading the graph of a request.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "report_text.hpp"
#include "support/test_graphs.hpp"

namespace brelox {
namespace {

using testing::maskTimes;
using testing::settings;

constexpr int kNoLimit = 1 << 20;  // a budget under which nothing is selected

// Removes the temporary graph file however the test ends.
struct TempGraphFile {
  std::string path;
  TempGraphFile(const EdgeList& edges, const std::string& stem) : path(testing::writeGraphFile(edges, stem)) {}
  ~TempGraphFile() { std::remove(path.c_str()); }
};

// A graph read from its file runs as the same edges given in memory: sparse,
// large vertex numbers in the file are the same graph as the numbered one.
TEST(ReadGraph, RunsAsTheEdgesInMemory) {
  const EdgeList mixed = testing::mixedMultigraph();
  EdgeList sparse;
  for (auto [u, v] : mixed) {
    auto renamed = [](VertexNumber w) { return w == 0 ? 2147483647 : w * 1000 + 7; };
    sparse.emplace_back(renamed(u), renamed(v));
  }
  const TempGraphFile file(sparse, "experiments_runner");
  Request request = settings(2, kNoLimit, 3, 2, 2, 3);
  request.problem = file.path;
  const Graph graph = readGraph(request);
  EXPECT_EQ(graph.edges, sparse);
  EXPECT_EQ(graph.vertexCount, 5);
  std::ostringstream printed;
  testing::run(graph.edges, graph.vertexCount, request, &printed);
  EXPECT_EQ(maskTimes(printed.str()), maskTimes(testing::report(Mode::polynomial, mixed, request)));
  EXPECT_NE(printed.str().find("SUMMARY OF 2 experiments:"), std::string::npos) << printed.str();
}

TEST(ReadGraph, MissingFileThrows) {
  Request request = settings(1, 10, 5, 1, 0, 1);
  request.problem = "/nonexistent/brelox/no_such_graph.txt";
  EXPECT_THROW(readGraph(request), GraphFileError);
}

}  // namespace
}  // namespace brelox
