#pragma once

#include <cstddef>
#include <cstdint>

// Undoes the filter of one PNG row in place (filter method 0). The row holds `bytes` bytes
// of samples after its filter-type byte, a whole number of pixels of `step` bytes (1 to 8);
// `previous` is the row above, already undone, or a row of zeros for the first one.
// False for a filter type that is none of the five PNG has.
bool UnfilterPngRow(uint8_t type, uint8_t* row, const uint8_t* previous, size_t bytes, size_t step);
