#ifndef BRELOX_MEX_API_H
#define BRELOX_MEX_API_H
/* The part of MATLAB's C MEX and Matrix API that Bxmex uses, written from
 * the public documentation, so that the gateway compiles for Windows without
 * MATLAB. It links against import libraries made from the .def files beside
 * this folder (libmx, libmex, libut).
 *
 * Only the 32-bit-compatible array API (`mex -compatibleArrayDims`,
 * MX_COMPAT_32) is declared: sizes are int, and the functions whose
 * signatures carry sizes are the `_700` exports of libmx. Bxmex never makes
 * an array with more than 2^31 - 1 elements.
 */

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifndef MX_COMPAT_32
#error "this header declares the 32-bit-compatible array API only: define MX_COMPAT_32"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef int mwSize;
typedef int mwIndex;
typedef int mwSignedIndex;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* libmx */
void* mxMalloc(size_t n);
void mxFree(void* ptr);
bool mxIsChar(const mxArray* pa);
bool mxIsNumeric(const mxArray* pa);
bool mxIsLogical(const mxArray* pa);
bool mxIsComplex(const mxArray* pa);
bool mxIsEmpty(const mxArray* pa);
size_t mxGetM(const mxArray* pa);
size_t mxGetN(const mxArray* pa);
size_t mxGetNumberOfElements(const mxArray* pa);
void* mxGetData(const mxArray* pa);
double mxGetScalar(const mxArray* pa);
mxClassID mxGetClassID(const mxArray* pa);
mwSize mxGetNumberOfDimensions_700(const mxArray* pa);
mxArray* mxCreateNumericMatrix_700(mwSize m, mwSize n, mxClassID classid, mxComplexity flag);
int mxGetString_700(const mxArray* pa, char* buf, mwSize buflen);
mxArray* mxCreateString(const char* str);

#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700
#define mxCreateNumericMatrix mxCreateNumericMatrix_700
#define mxGetString mxGetString_700

/* libmex */
void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

/* The gateway's entry point, exported by the MEX file. */
#if defined(_WIN32)
__declspec(dllexport)
#endif
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

#ifdef __cplusplus
}
#endif

#endif
