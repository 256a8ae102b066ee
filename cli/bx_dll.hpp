#pragma once
// The program's one exported function. It keeps its C++ (type-encoding)
// name on purpose: it is not the estimator library's entry point of the same
// plain name and must not be found under that name.

#if defined(_WIN32)
#define BRELOX_PROGRAM_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define BRELOX_PROGRAM_EXPORT __attribute__((visibility("default")))
#else
#define BRELOX_PROGRAM_EXPORT
#endif

// Stores a + b in *result.
BRELOX_PROGRAM_EXPORT void BX_DLL(double a, double b, double* result);
