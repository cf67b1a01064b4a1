#pragma once

#include <stddef.h>

// stb_image's PNG reader, built alone (no other format, no files), whose every allocation
// is held to a limit the caller sets for its thread. The reader itself is declared in
// <stb/stb_image.h>.

#ifdef __cplusplus
extern "C" {
#endif

// From now on in this thread, allocations of more than `most` bytes fail (the reader then
// gives up with an error).
void StbPngLimitAllocations(size_t most);

#ifdef __cplusplus
}
#endif
