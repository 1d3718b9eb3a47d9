#pragma once
#include <string>

namespace kit {

// The options every kernel program is built with.
inline constexpr const char* kKernelBuildOptions = "-cl-std=CL1.2 -cl-kernel-arg-info";

// Compiles `source` for `clDevice` (a cl_device_id of the default device) in a short-lived process of its own (this program
// started again), so that the OpenCL compiler's memory dies with that process: PoCL keeps the
// compiler's state and its kernel library for good once it has compiled from source (about 130 MB
// resident), while a build that finds the program in the kernel cache costs a tenth of that. Does
// nothing when this source was compiled into the cache (POCL_CACHE_DIR) before; returns whether the
// cache now holds the program. On false the caller builds in this process as usual (and gets the
// compiler's log).
bool fillKernelCacheInChildProcess(void* clDevice, const std::string& source);

// Gives back what the OpenCL compiler leaves resident in this process once it is done: the pages
// of its code (LLVM's and Clang's, tens of megabytes that even a build from the kernel cache or a
// kernel's first run reads through) and the free heap memory its work left behind. The code pages
// stay in the system's file cache: the next compile maps them again at the cost of a page fault
// each. Cheap enough to call after each round of builds.
void releaseCompilerMemory();

}  // namespace kit
