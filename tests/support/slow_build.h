// Whether this test build renders slowly: sanitizer and debug builds run some 20 to 60 times slower,
// so long tables take fewer or shorter cases there.
#pragma once

namespace pellidor::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
inline constexpr bool kSlowBuild = true;
#else
inline constexpr bool kSlowBuild = false;
#endif

}  // namespace pellidor::testing
