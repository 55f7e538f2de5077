// libFuzzer entry points of the PC byte-stream fuzzer: tools/fuzz.sh SECONDS runs it.
#include "PcStreamFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    PcStreamFuzzInit(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PcStreamFuzzOne(data, size);
    return 0;
}
