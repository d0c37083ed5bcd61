#pragma once
// Whether this build runs under a sanitizer. Their runtime checks memory
// through descriptors of its own (a pipe), so with every descriptor taken
// those checks fail by themselves: tests that use up the descriptors leave
// that part out in such builds.

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||
                                   __has_feature(undefined_behavior_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testing_support
