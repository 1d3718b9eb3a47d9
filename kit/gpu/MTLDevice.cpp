#include "kit/gpu/MTLDevice.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/ThreadName.h"
#include "kit/foundation/ThreadPriority.h"
#include "kit/gpu/KernelCache.h"
#include "kit/gpu/MTLBuffer.h"
#include "kit/gpu/MTLCommandQueue.h"
#include "kit/gpu/MTLComputePipelineState.h"
#include "kit/gpu/MTLLibrary.h"
#include "kit/gpu/MTLTexture.h"
#include "kit/gpu/OpenCL.h"

namespace kit {

namespace {
constexpr size_t kPage = 4096;
// Blocks of at least this size are aligned to it and asked to be backed by huge pages: the
// kernels stream through textures of tens of megabytes, and with 4 KB pages a good part of their
// time went into address translation (a frame step ran about a quarter faster on huge pages).
constexpr size_t kHugePage = size_t{2} << 20;
// Free blocks kept for reuse, in bytes: the camera keeps its own frame textures for reuse, so
// this pool mainly spares the save of a 3024 × 4032 photograph from fresh pages (48 MB).
constexpr size_t kPoolLimit = size_t{64} << 20;
std::atomic<int> noDeviceScopes{0};

size_t roundToPage(size_t n) {
    const size_t page = n >= kHugePage ? kHugePage : kPage;
    return (n + page - 1) / page * page;
}

// Page-aligned memory of `size` bytes (a multiple of its page size), nullptr when there is none.
void* allocatePages(size_t size) {
    const bool huge = size >= kHugePage;
    void* host = std::aligned_alloc(huge ? kHugePage : kPage, size);
    // Only advice: without transparent huge pages the block works the same on small pages.
    if (host && huge) ::madvise(host, size, MADV_HUGEPAGE);
    return host;
}

// PoCL compiles kernels into a cache folder and reports no device at all when it cannot write
// there. Unless the environment names one, use a folder that can be written.
void ensureKernelCache() {
    if (const char* dir = std::getenv("POCL_CACHE_DIR"); dir && *dir) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> candidates;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) candidates.push_back(fs::path(xdg) / "pocl");
    if (const char* home = std::getenv("HOME"); home && *home) candidates.push_back(fs::path(home) / ".cache" / "pocl");
    candidates.push_back(fs::temp_directory_path(ec) / ("pocl-cache-" + std::to_string(::getuid())));
    for (const auto& dir : candidates) {
        fs::create_directories(dir, ec);
        if (::access(dir.c_str(), W_OK) == 0) {
            ::setenv("POCL_CACHE_DIR", dir.c_str(), 0);
            return;
        }
    }
}
}  // namespace

std::string clErrorName(cl_int err) {
    switch (err) {
    case CL_OUT_OF_RESOURCES: return "out of resources";
    case CL_OUT_OF_HOST_MEMORY: return "out of host memory";
    case CL_MEM_OBJECT_ALLOCATION_FAILURE: return "memory allocation failure";
    case CL_INVALID_KERNEL_NAME: return "no such kernel";
    case CL_INVALID_KERNEL_ARGS: return "kernel arguments not set";
    case CL_INVALID_WORK_GROUP_SIZE: return "invalid threadgroup size";
    case CL_INVALID_WORK_ITEM_SIZE: return "invalid threadgroup size";
    case CL_INVALID_GLOBAL_WORK_SIZE: return "invalid grid size";
    case CL_INVALID_ARG_VALUE: return "invalid argument value";
    case CL_INVALID_ARG_SIZE: return "invalid argument size";
    case CL_INVALID_MEM_OBJECT: return "invalid memory object";
    case CL_BUILD_PROGRAM_FAILURE: return "build failure";
    default: return "OpenCL error " + std::to_string(err);
    }
}

DeviceMemory::~DeviceMemory() {
    if (mem) clReleaseMemObject(mem);
    if (ownsHost) std::free(host);
}

struct MTLDevice::Impl {
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    std::string name;

    std::mutex programMutex;
    std::map<std::string, cl_program> programs;  // by source text
    std::string lastLibraryError;

    // Free memory blocks by size, kept for reuse: fresh allocations of tens of megabytes per
    // frame would otherwise pay for zeroing and mapping every page again.
    struct Pool {
        std::mutex mutex;
        std::multimap<size_t, DeviceMemory*> free;
        size_t freeBytes = 0;
        ~Pool() {
            for (auto& [size, m] : free) delete m;
        }
    };
    std::shared_ptr<Pool> pool = std::make_shared<Pool>();
};

MTLDevice::MTLDevice() : impl_(std::make_unique<Impl>()) {}

MTLDevice::~MTLDevice() {
    for (auto& [src, p] : impl_->programs) clReleaseProgram(p);
    if (impl_->context) clReleaseContext(impl_->context);
}

std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice() {
    if (noDeviceScopes.load() > 0) return nullptr;
    static std::mutex mutex;
    // The device lives for the whole process: it is never destroyed, so no device thread or
    // OpenCL object outlives the driver at exit.
    static std::shared_ptr<MTLDevice>* instance = nullptr;
    static bool tried = false;
    std::lock_guard lock(mutex);
    if (tried) return instance ? *instance : nullptr;
    tried = true;

    ensureKernelCache();
    // The OpenCL driver starts its worker threads here; they take this thread's name and its
    // scheduling: they run the frames' kernels, which someone always waits for.
    ScopedThreadName workersName("compute device");
    ScopedQualityOfService workersQoS(QoS::userInteractive);
    OpenCLDevice opened;
    if (!openDefaultOpenCLDevice(opened)) return nullptr;
    auto device = std::shared_ptr<MTLDevice>(new MTLDevice());
    device->impl_->platform = opened.platform;
    device->impl_->device = opened.device;
    device->impl_->context = opened.context;
    char name[256] = {};
    clGetDeviceInfo(opened.device, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
    device->impl_->name = name;
    instance = new std::shared_ptr<MTLDevice>(device);
    return device;
}

bool openDefaultOpenCLDevice(OpenCLDevice& out) {
    cl_uint platformCount = 0;
    if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) return false;
    std::vector<cl_platform_id> platforms(platformCount);
    clGetPlatformIDs(platformCount, platforms.data(), nullptr);
    for (cl_platform_id platform : platforms) {
        cl_device_id dev = nullptr;
        cl_uint n = 0;
        if (clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &dev, &n) != CL_SUCCESS || n == 0) continue;
        cl_int err = CL_SUCCESS;
        cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform), 0};
        cl_context ctx = clCreateContext(props, 1, &dev, nullptr, nullptr, &err);
        if (err != CL_SUCCESS || !ctx) continue;
        out = {platform, dev, ctx};
        return true;
    }
    return false;
}

NoDefaultDeviceScope::NoDefaultDeviceScope() { ++noDeviceScopes; }
NoDefaultDeviceScope::~NoDefaultDeviceScope() { --noDeviceScopes; }

std::string MTLDevice::name() const { return impl_->name; }
void* MTLDevice::clContext() const { return impl_->context; }
void* MTLDevice::clDevice() const { return impl_->device; }

std::string MTLDevice::lastLibraryError() const {
    std::lock_guard lock(impl_->programMutex);
    return impl_->lastLibraryError;
}

size_t MTLDevice::compiledProgramCount() const {
    std::lock_guard lock(impl_->programMutex);
    return impl_->programs.size();
}

std::shared_ptr<MTLLibrary> MTLDevice::newDefaultLibrary() {
    namespace fs = std::filesystem;
    fs::path dir = Bundle::main().resourcePath() / "kernels";
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) {
        for (auto& entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file() && entry.path().extension() == ".cl") files.push_back(entry.path());
    }
    if (files.empty()) {
        std::lock_guard lock(impl_->programMutex);
        impl_->lastLibraryError = "no kernel source in " + dir.string();
        return nullptr;
    }
    std::sort(files.begin(), files.end());
    std::string source;
    for (auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        source += "#line 1 \"" + f.filename().string() + "\"\n" + ss.str() + "\n";
    }
    std::string error;
    auto lib = newLibraryWithSource(source, &error);
    if (!lib) {
        std::lock_guard lock(impl_->programMutex);
        impl_->lastLibraryError = error;
    }
    return lib;
}

std::shared_ptr<MTLLibrary> MTLDevice::newLibraryWithSource(const std::string& source, std::string* error) {
    cl_program program = nullptr;
    {
        std::lock_guard lock(impl_->programMutex);
        if (auto it = impl_->programs.find(source); it != impl_->programs.end()) {
            program = it->second;
        } else {
            // A compile from source keeps the compiler's memory in the process for good: the
            // cache is filled by a process of its own, and the build here then loads from it.
            fillKernelCacheInChildProcess(impl_->device, source);
            const char* text = source.c_str();
            size_t length = source.size();
            cl_int err = CL_SUCCESS;
            cl_program p = clCreateProgramWithSource(impl_->context, 1, &text, &length, &err);
            if (err != CL_SUCCESS || !p) {
                if (error) *error = "cannot create program: " + clErrorName(err);
                return nullptr;
            }
            err = clBuildProgram(p, 1, &impl_->device, kKernelBuildOptions, nullptr, nullptr);
            if (err != CL_SUCCESS) {
                size_t logSize = 0;
                clGetProgramBuildInfo(p, impl_->device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
                std::string log(logSize, '\0');
                clGetProgramBuildInfo(p, impl_->device, CL_PROGRAM_BUILD_LOG, logSize, log.data(), nullptr);
                while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
                if (error) *error = "kernel library does not compile: " + log;
                impl_->lastLibraryError = "kernel library does not compile: " + log;
                clReleaseProgram(p);
                return nullptr;
            }
            impl_->programs.emplace(source, p);
            releaseCompilerMemory();
            program = p;
        }
    }
    size_t namesSize = 0;
    clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &namesSize);
    std::string names(namesSize, '\0');
    clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, namesSize, names.data(), nullptr);
    auto lib = std::shared_ptr<MTLLibrary>(new MTLLibrary());
    lib->device_ = weak_from_this();
    clRetainProgram(program);
    lib->program_ = program;
    std::string current;
    for (char c : names) {
        if (c == ';' || c == '\0') {
            if (!current.empty()) lib->names_.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) lib->names_.push_back(current);
    return lib;
}

std::shared_ptr<MTLComputePipelineState> MTLDevice::newComputePipelineStateWithFunction(
    const std::shared_ptr<MTLFunction>& function, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return nullptr;
    };
    if (!function || !function->library()) return fail("no function");
    cl_int err = CL_SUCCESS;
    auto program = static_cast<cl_program>(function->library()->clProgram());
    cl_kernel kernel = clCreateKernel(program, function->name().c_str(), &err);
    if (err != CL_SUCCESS || !kernel) return fail("cannot create kernel '" + function->name() + "': " + clErrorName(err));

    // Arguments: textures (global pointer, int width, int height, int rowPitch), then buffers.
    cl_uint argCount = 0;
    clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof(argCount), &argCount, nullptr);
    struct Arg {
        cl_kernel_arg_address_qualifier address = CL_KERNEL_ARG_ADDRESS_PRIVATE;
        std::string type, name;
    };
    std::vector<Arg> args(argCount);
    for (cl_uint i = 0; i < argCount; ++i) {
        clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_ADDRESS_QUALIFIER, sizeof(args[i].address), &args[i].address, nullptr);
        char buf[256] = {};
        clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_TYPE_NAME, sizeof(buf) - 1, buf, nullptr);
        args[i].type = buf;
        char nameBuf[256] = {};
        clGetKernelArgInfo(kernel, i, CL_KERNEL_ARG_NAME, sizeof(nameBuf) - 1, nameBuf, nullptr);
        args[i].name = nameBuf;
    }
    auto isPointer = [](const Arg& a) {
        return (a.address == CL_KERNEL_ARG_ADDRESS_GLOBAL || a.address == CL_KERNEL_ARG_ADDRESS_CONSTANT) &&
               a.type.find('*') != std::string::npos;
    };
    auto isInt = [](const Arg& a) {
        return a.address == CL_KERNEL_ARG_ADDRESS_PRIVATE && (a.type == "int" || a.type == "uint");
    };
    size_t textures = 0, buffers = 0;
    for (size_t i = 0; i < args.size();) {
        if (isPointer(args[i]) && i + 3 < args.size() && isInt(args[i + 1]) &&
            isInt(args[i + 2]) && isInt(args[i + 3])) {
            if (buffers > 0) {
                clReleaseKernel(kernel);
                return fail("kernel '" + function->name() + "': texture argument '" + args[i].name +
                            "' follows a buffer argument");
            }
            ++textures;
            i += 4;
        } else if (isPointer(args[i])) {
            ++buffers;
            i += 1;
        } else {
            clReleaseKernel(kernel);
            return fail("kernel '" + function->name() + "': argument '" + args[i].name + "' of type " +
                        args[i].type + " is neither a texture nor a buffer");
        }
    }
    size_t maxThreads = 0;
    clGetKernelWorkGroupInfo(kernel, impl_->device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(maxThreads), &maxThreads, nullptr);
    auto state = std::shared_ptr<MTLComputePipelineState>(new MTLComputePipelineState());
    state->name_ = function->name();
    state->function_ = function;
    state->kernel_ = kernel;
    state->textures_ = textures;
    state->buffers_ = buffers;
    state->maxThreads_ = maxThreads;
    return state;
}

std::shared_ptr<MTLCommandQueue> MTLDevice::newCommandQueue() {
    cl_int err = CL_SUCCESS;
    // Profiling gives command buffers their device start and end times; it costs two clock
    // readings per command.
    const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
    cl_command_queue q = clCreateCommandQueueWithProperties(impl_->context, impl_->device, properties, &err);
    if (err != CL_SUCCESS || !q) return nullptr;
    auto queue = std::shared_ptr<MTLCommandQueue>(new MTLCommandQueue());
    queue->device_ = shared_from_this();
    queue->queue_ = q;
    return queue;
}

void* MTLDevice::wrapHostMemory(void* host, size_t bytes) {
    cl_int err = CL_SUCCESS;
    cl_mem mem = clCreateBuffer(impl_->context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, bytes, host, &err);
    return err == CL_SUCCESS ? mem : nullptr;
}

std::shared_ptr<DeviceMemory> MTLDevice::allocate(size_t bytes) {
    size_t size = roundToPage(std::max<size_t>(bytes, 1));
    std::weak_ptr<Impl::Pool> weakPool = impl_->pool;
    auto recycle = [weakPool](DeviceMemory* m) {
        if (auto pool = weakPool.lock()) {
            std::lock_guard lock(pool->mutex);
            if (pool->freeBytes + m->bytes <= kPoolLimit) {
                pool->free.emplace(m->bytes, m);
                pool->freeBytes += m->bytes;
                return;
            }
        }
        delete m;
    };
    {
        std::lock_guard lock(impl_->pool->mutex);
        if (auto it = impl_->pool->free.find(size); it != impl_->pool->free.end()) {
            DeviceMemory* m = it->second;
            impl_->pool->free.erase(it);
            impl_->pool->freeBytes -= m->bytes;
            return std::shared_ptr<DeviceMemory>(m, recycle);
        }
    }
    void* host = allocatePages(size);
    if (!host) {
        // Give the pooled blocks back and try once more.
        std::lock_guard lock(impl_->pool->mutex);
        for (auto& [s, m] : impl_->pool->free) delete m;
        impl_->pool->free.clear();
        impl_->pool->freeBytes = 0;
        host = allocatePages(size);
        if (!host) return nullptr;
    }
    auto* m = new DeviceMemory();
    m->host = static_cast<uint8_t*>(host);
    m->bytes = size;
    m->ownsHost = true;
    m->mem = static_cast<cl_mem>(wrapHostMemory(host, size));
    if (!m->mem) {
        delete m;
        return nullptr;
    }
    return std::shared_ptr<DeviceMemory>(m, recycle);
}

std::shared_ptr<MTLTexture> MTLDevice::newTextureWithDescriptor(const MTLTextureDescriptor& d) {
    size_t bpp = bytesPerPixel(d.pixelFormat);
    if (bpp == 0 || d.width == 0 || d.height == 0 || d.width > maxTextureSide || d.height > maxTextureSide)
        return nullptr;
    // Rows start on 64-byte boundaries and hold a whole number of pixels.
    size_t rowBytes = d.width * bpp;
    rowBytes = (rowBytes + 63) / 64 * 64;
    auto memory = allocate(rowBytes * d.height);
    if (!memory) return nullptr;
    auto texture = std::shared_ptr<MTLTexture>(new MTLTexture());
    texture->device_ = weak_from_this();
    texture->width_ = d.width;
    texture->height_ = d.height;
    texture->bytesPerRow_ = rowBytes;
    texture->format_ = d.pixelFormat;
    texture->storageMode_ = d.storageMode;
    texture->usage_ = d.usage;
    texture->data_ = memory->host;
    texture->memory_ = std::move(memory);
    return texture;
}

std::shared_ptr<MTLBuffer> MTLDevice::newBufferWithLength(size_t length, MTLResourceOptions) {
    if (length == 0) return nullptr;
    auto memory = allocate(length);
    if (!memory) return nullptr;
    auto buffer = std::shared_ptr<MTLBuffer>(new MTLBuffer());
    buffer->data_ = memory->host;
    buffer->length_ = length;
    buffer->memory_ = std::move(memory);
    std::memset(buffer->data_, 0, length);
    return buffer;
}

std::shared_ptr<MTLBuffer> MTLDevice::newBufferWithBytes(const void* bytes, size_t length, MTLResourceOptions options) {
    auto buffer = newBufferWithLength(length, options);
    if (buffer) std::memcpy(buffer->contents(), bytes, length);
    return buffer;
}

}  // namespace kit
