#include "kit/gpu/MTLLibrary.h"

#include <algorithm>

#include "kit/gpu/MTLComputePipelineState.h"
#include "kit/gpu/OpenCL.h"

namespace kit {

MTLLibrary::~MTLLibrary() {
    if (program_) clReleaseProgram(static_cast<cl_program>(program_));
}

std::shared_ptr<MTLFunction> MTLLibrary::newFunctionWithName(const std::string& name) {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) return nullptr;
    auto f = std::make_shared<MTLFunction>();
    f->name_ = name;
    f->library_ = shared_from_this();
    return f;
}

MTLComputePipelineState::~MTLComputePipelineState() {
    if (kernel_) clReleaseKernel(static_cast<cl_kernel>(kernel_));
}

}  // namespace kit
