// Whether mallinfo2() sees this build's allocations: the sanitizers'
// allocator keeps books of its own, so memory tests skip under it.
#pragma once

namespace support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool MallinfoCounts = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool MallinfoCounts = false;
#else
inline constexpr bool MallinfoCounts = true;
#endif
#else
inline constexpr bool MallinfoCounts = true;
#endif

}  // namespace support
