#pragma once

// True in the fuzz build (PIKROVA_FUZZ), which lets the PNG reader take data whatever its
// check sums, so that the fuzzer's inputs reach the code behind them.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr bool kFuzzBuild = true;
#else
inline constexpr bool kFuzzBuild = false;
#endif
