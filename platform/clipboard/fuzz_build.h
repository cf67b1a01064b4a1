#pragma once

// True in the PNG reader's copy built for its fuzz target (tests/fuzz), which takes data
// whatever its check sums, so that the fuzzer's inputs reach the code behind them.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr bool kFuzzBuild = true;
#else
inline constexpr bool kFuzzBuild = false;
#endif
