// Whether this build runs under AddressSanitizer: its runtime keeps a heap
// of its own, reads /proc before main and reserves terabytes of address
// space, which some tests must allow for.
#pragma once

namespace testkit {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace testkit
