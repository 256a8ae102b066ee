/*
 * Adds two numbers into the caller's double; result must not be null.
 */
#include "cli/bx_dll.hpp"

void BX_DLL(double a, double b, double* result) { *result = a + b; }
