#pragma once

#include <cstddef>
#include <cstdint>

// Fast fuzz targets on the pure surfaces a stranger's bytes reach without the whole console
// (see SurfaceFuzz.cpp). Each aborts with a message when one of its properties breaks.
namespace surfacefuzz {

using Target = void (*)(const uint8_t* data, size_t size);

// "record", "starturl", "ticketfile", "registry"; nullptr for another name.
Target Find(const char* name);
// The names above, nullptr-terminated.
extern const char* const kNames[];
// Sets up what the targets share (the application object, the SQLite driver).
void Init(int* argc, char*** argv);

} // namespace surfacefuzz
