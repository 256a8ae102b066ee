#include "experiments/experiments.hpp"
namespace brelox {
void runTruncatedExperiments(std::string, int, int, int, int, int, int) {}
void runPolynomialExperiments(std::string, int, int, int, int, int, int, int) {}
}  // namespace brelox
