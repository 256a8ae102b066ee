// Stand-in libmx.dll: just enough of MATLAB's arrays for the gateway.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stand_in.hpp"

// Holds a small array type in memory and answers the gateway's libmx calls from it. Numbers live
// as raw bytes in `data`, while character arrays keep their content in `text` and leave `data`
// empty, so `classId` decides which of the two counts. Creators allocate the array with `new` and
// hand it to the caller, and it lives until standInDestroy deletes it. The element count is not
// stored but worked out from `rows` and `columns`, which must therefore agree with the content.
struct mxArray_tag {
  mxClassID classId = mxDOUBLE_CLASS;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<unsigned char> data;  // column-major, in the class's element size
  std::string text;                 // mxCHAR_CLASS
};

extern "C" {

__declspec(dllexport) void* mxMalloc(size_t n) { return std::malloc(n); }
__declspec(dllexport) void mxFree(void* ptr) { std::free(ptr); }
__declspec(dllexport) bool mxIsChar(const mxArray* a) { return a->classId == mxCHAR_CLASS; }
__declspec(dllexport) bool mxIsNumeric(const mxArray* a) {
  return a->classId == mxDOUBLE_CLASS || a->classId == mxSINGLE_CLASS;
}
__declspec(dllexport) bool mxIsLogical(const mxArray* a) { return a->classId == mxLOGICAL_CLASS; }
__declspec(dllexport) bool mxIsComplex(const mxArray*) { return false; }
__declspec(dllexport) bool mxIsEmpty(const mxArray* a) { return a->rows * a->columns == 0; }
__declspec(dllexport) size_t mxGetM(const mxArray* a) { return a->rows; }
__declspec(dllexport) size_t mxGetN(const mxArray* a) { return a->columns; }
__declspec(dllexport) size_t mxGetNumberOfElements(const mxArray* a) { return a->rows * a->columns; }
__declspec(dllexport) void* mxGetData(const mxArray* a) { return const_cast<unsigned char*>(a->data.data()); }
__declspec(dllexport) double mxGetScalar(const mxArray* a) {
  double d = 0;
  // Only doubles are read; a single, a text or an empty array gives 0.
  if (a->classId == mxDOUBLE_CLASS && a->data.size() >= sizeof d) std::memcpy(&d, a->data.data(), sizeof d);
  return d;
}
__declspec(dllexport) mxClassID mxGetClassID(const mxArray* a) { return a->classId; }
__declspec(dllexport) mwSize mxGetNumberOfDimensions_700(const mxArray*) { return 2; }
__declspec(dllexport) mxArray* mxCreateNumericMatrix_700(mwSize m, mwSize n, mxClassID classId, mxComplexity) {
  auto* a = new mxArray_tag;
  a->classId = classId;
  a->rows = static_cast<std::size_t>(m);
  a->columns = static_cast<std::size_t>(n);
  // Single takes 4 bytes an element and any other class 8, so a 2-by-3 single gets 24 zeroed
  // bytes.
  const std::size_t element = classId == mxSINGLE_CLASS ? 4 : 8;
  a->data.assign(a->rows * a->columns * element, 0);
  return a;
}
__declspec(dllexport) int mxGetString_700(const mxArray* a, char* buffer, mwSize length) {
  // A length of 0 would wrap round in the subtraction below; the buffer is left untouched here.
  if (a->classId != mxCHAR_CLASS || length <= 0) return 1;
  // One place is kept for the terminator: "double" with length 4 leaves room for 3, stores "dou"
  // and returns 1, while length 7 fits it whole and returns 0.
  const std::size_t room = static_cast<std::size_t>(length) - 1;
  const std::size_t n = a->text.size() < room ? a->text.size() : room;
  std::memcpy(buffer, a->text.data(), n);
  buffer[n] = '\0';
  return n == a->text.size() ? 0 : 1;
}

__declspec(dllexport) mxArray* mxCreateString(const char* text) { return standInText(text); }

}  // extern "C"

BRELOX_STAND_IN_API mxArray* standInText(const char* text) {
  auto* a = new mxArray_tag;
  a->classId = mxCHAR_CLASS;
  a->text = text;
  a->rows = 1;
  // An empty string becomes 1-by-0, which mxIsEmpty reports as empty.
  a->columns = a->text.size();
  return a;
}

BRELOX_STAND_IN_API mxArray* standInDouble(double value) {
  mxArray* a = mxCreateNumericMatrix_700(1, 1, mxDOUBLE_CLASS, mxREAL);
  std::memcpy(a->data.data(), &value, sizeof value);
  return a;
}

// The class is still double, so only the size tells [] from a number.
BRELOX_STAND_IN_API mxArray* standInEmpty() { return mxCreateNumericMatrix_700(0, 0, mxDOUBLE_CLASS, mxREAL); }

BRELOX_STAND_IN_API bool standInIsSingle(const mxArray* a) { return a->classId == mxSINGLE_CLASS; }
BRELOX_STAND_IN_API bool standInIsDouble(const mxArray* a) { return a->classId == mxDOUBLE_CLASS; }
// The pointer belongs to the array and dies with it.
BRELOX_STAND_IN_API const char* standInTextOf(const mxArray* a) { return a->text.c_str(); }
BRELOX_STAND_IN_API void standInDestroy(mxArray* a) { delete a; }
