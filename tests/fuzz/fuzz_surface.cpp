// libFuzzer entry points of one surface target, chosen when built (ORBALIN_FUZZ_TARGET):
// tools/fuzz.sh SECONDS TARGET runs it.
#include "SurfaceFuzz.h"

#include <cstdio>
#include <cstdlib>

namespace {
surfacefuzz::Target g_target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    surfacefuzz::Init(argc, argv);
    g_target = surfacefuzz::Find(ORBALIN_FUZZ_TARGET);
    if (!g_target) {
        std::fprintf(stderr, "no fuzz target %s\n", ORBALIN_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_target(data, size);
    return 0;
}
