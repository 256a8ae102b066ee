// A library that loads but lacks the entry point the gateway looks for.

extern "C" __attribute__((visibility("default"))) int BX_DLL_missing() { return 0; }
