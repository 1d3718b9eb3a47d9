#include "kit/gpu/KernelCache.h"

#include <malloc.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "kit/foundation/Digest.h"
#include "kit/foundation/Files.h"
#include "kit/gpu/OpenCL.h"

extern char** environ;

namespace kit {

namespace {
namespace fs = std::filesystem;

// Set in the environment of the compiling process: the file that holds the source to build.
constexpr const char* kBuildVariable = "KIT_GPU_BUILD_PROGRAM";

// The compiling process's whole work: build the program (which leaves it in the kernel cache).
bool buildProgramFromFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    OpenCLDevice opened;
    if (source.empty() || !openDefaultOpenCLDevice(opened)) return false;
    const char* text = source.c_str();
    const size_t length = source.size();
    cl_int err = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(opened.context, 1, &text, &length, &err);
    const bool built = err == CL_SUCCESS && program &&
                       clBuildProgram(program, 1, &opened.device, kKernelBuildOptions, nullptr, nullptr) == CL_SUCCESS;
    if (program) clReleaseProgram(program);
    clReleaseContext(opened.context);
    return built;
}

// This program started as the compiling process: it builds and leaves before main() runs.
[[maybe_unused]] const int compilingProcess = [] {
    const char* path = std::getenv(kBuildVariable);
    if (!path || !*path) return 0;
    std::_Exit(buildProgramFromFile(path) ? 0 : 1);
}();

std::string deviceInfo(cl_device_id device, cl_device_info what) {
    size_t size = 0;
    if (clGetDeviceInfo(device, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
    std::string text(size, '\0');
    clGetDeviceInfo(device, what, size, text.data(), nullptr);
    return text;
}

// What the cache's program depends on, hashed: the file name that records that the cache holds it.
std::string programKey(cl_device_id device, const std::string& source) {
    std::string parts;
    for (const std::string& part : {source, std::string(kKernelBuildOptions), deviceInfo(device, CL_DEVICE_NAME),
                                    deviceInfo(device, CL_DRIVER_VERSION), deviceInfo(device, CL_DEVICE_VERSION)})
        parts += std::to_string(part.size()) + ":" + part;
    return sha256HexDigest(parts);
}

// Runs this program again with `variable` added to its environment; true when it exits with 0.
bool runSelf(const std::string& variable) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    // The link names this program's file even when it has been replaced on disk since it started.
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, argv, env.data()) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

bool fillKernelCacheInChildProcess(void* clDevice, const std::string& source) {
    const char* cache = std::getenv("POCL_CACHE_DIR");
    if (!cache || !*cache || !clDevice) return false;
    const fs::path folder = fs::path(cache) / "kit-programs";
    const fs::path built = folder / programKey(static_cast<cl_device_id>(clDevice), source);
    std::error_code ec;
    if (fs::exists(built, ec)) return true;
    fs::create_directories(folder, ec);
    std::string sourceFile = (folder / "source-XXXXXX").string();
    const int fd = ::mkstemp(sourceFile.data());
    if (fd < 0) return false;
    ::close(fd);
    const bool ok = writeFileAtomically(sourceFile, source).empty() && runSelf(std::string(kBuildVariable) + "=" + sourceFile);
    fs::remove(sourceFile, ec);
    return ok && writeFileAtomically(built, {}).empty();
}

void releaseCompilerMemory() {
    // Only the code: a read-only, executable mapping is never written, so dropping its pages loses
    // nothing (a writable or relocated one would lose its changes).
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libLLVM") == std::string::npos && line.find("/libclang") == std::string::npos) continue;
        unsigned long long begin = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, permissions) != 3) continue;
        if (std::string(permissions) != "r-xp" || end <= begin) continue;
        ::madvise(reinterpret_cast<void*>(begin), static_cast<size_t>(end - begin), MADV_DONTNEED);
    }
    ::malloc_trim(0);
}

}  // namespace kit
