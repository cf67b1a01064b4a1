#pragma once

#include <cstddef>
#include <cstdint>

// Undoes the filters of a picture's rows in place: `height` rows `stride` bytes apart, each
// its filter-type byte and then stride - 1 bytes of samples, whole pixels of `step` bytes.
// False for a filter type that is none of the five PNG has (the rows are then partly undone).
bool UnfilterPngRows(uint8_t* rows, size_t stride, size_t height, size_t step);
