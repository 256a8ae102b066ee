#include <iostream>

#include "cli/options.hpp"

#ifdef _WIN32
// The native command line is wide; the options library turns it into UTF-8.
int wmain(int argc, wchar_t* argv[]) { return brelox::runProgram(argc, argv, std::cout, std::cerr); }
#else
int main(int argc, char* argv[]) { return brelox::runProgram(argc, argv, std::cout, std::cerr); }
#endif
