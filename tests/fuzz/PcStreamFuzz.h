#pragma once

#include <cstddef>
#include <cstdint>

// The console fed with one input of PC byte streams (see PcStreamFuzz.cpp); aborts with a
// message when an invariant breaks or an exception escapes.
void PcStreamFuzzInit(int* argc, char*** argv);
void PcStreamFuzzOne(const uint8_t* data, size_t size);
