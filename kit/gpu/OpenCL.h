#pragma once
// Internal to kit/gpu and kit/imaging: the OpenCL C API at the version the device layer targets.
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#endif
#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kit {

// A block of page-aligned host memory with its device-side handle (cl_mem created with
// CL_MEM_USE_HOST_PTR, so the device works on the host memory itself). Blocks the device
// allocated go back to its pool when their last user lets go.
struct DeviceMemory {
    uint8_t* host = nullptr;
    size_t bytes = 0;
    cl_mem mem = nullptr;
    bool ownsHost = false;
    ~DeviceMemory();
};

std::string clErrorName(cl_int err);

// The OpenCL device that MTLCreateSystemDefaultDevice stands for: the first device of the first
// platform that has one and can make a context for it, with that context (the caller releases
// it). False when there is none.
struct OpenCLDevice {
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_context context = nullptr;
};
bool openDefaultOpenCLDevice(OpenCLDevice& out);

}  // namespace kit
