#pragma once

namespace kit {

// Whether this build runs under ThreadSanitizer: code that would hand work to an uninstrumented
// thread pool (OpenCV's) keeps it on the calling thread then, where the sanitiser sees it.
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
