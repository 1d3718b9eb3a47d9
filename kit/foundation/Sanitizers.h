#pragma once

namespace kit {

// Whether this build runs under ThreadSanitizer: code that hands work to uninstrumented thread
// pools (OpenCV's) keeps it on threads the sanitiser sees then (its own, or the calling thread).
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace kit
