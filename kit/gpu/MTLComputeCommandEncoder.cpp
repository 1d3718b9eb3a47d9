#include "kit/gpu/MTLComputeCommandEncoder.h"

#include "kit/gpu/MTLBuffer.h"
#include "kit/gpu/MTLCommandBuffer.h"
#include "kit/gpu/MTLCommandQueue.h"
#include "kit/gpu/MTLComputePipelineState.h"
#include "kit/gpu/MTLDevice.h"
#include "kit/gpu/MTLTexture.h"
#include "kit/gpu/OpenCL.h"

namespace kit {

MTLComputeCommandEncoder::MTLComputeCommandEncoder(std::shared_ptr<MTLCommandBuffer> commandBuffer)
    : commandBuffer_(std::move(commandBuffer)) {}

void MTLComputeCommandEncoder::setComputePipelineState(std::shared_ptr<MTLComputePipelineState> state) {
    pipeline_ = std::move(state);
}

void MTLComputeCommandEncoder::setTexture(std::shared_ptr<MTLTexture> texture, size_t index) {
    if (texture)
        textures_[index] = std::move(texture);
    else
        textures_.erase(index);
}

void MTLComputeCommandEncoder::setBuffer(std::shared_ptr<MTLBuffer> buffer, size_t offset, size_t index) {
    if (buffer)
        buffers_[index] = {std::move(buffer), offset};
    else
        buffers_.erase(index);
}

void MTLComputeCommandEncoder::setBytes(const void* bytes, size_t length, size_t index) {
    auto device = commandBuffer_->commandQueue()->device();
    setBuffer(device->newBufferWithBytes(bytes, length), 0, index);
}

void MTLComputeCommandEncoder::dispatchThreadgroups(MTLSize groups, MTLSize threads) {
    if (ended_) return;
    auto pipeline = pipeline_;
    if (!pipeline) {
        commandBuffer_->record([](void*, void**) { return std::string("dispatch without a pipeline state"); });
        return;
    }
    // Resolve the bindings now: later binding changes must not affect this dispatch.
    std::vector<std::shared_ptr<MTLTexture>> textures(pipeline->textureCount());
    std::vector<std::pair<std::shared_ptr<MTLBuffer>, size_t>> buffers(pipeline->bufferCount());
    std::string missing;
    for (size_t i = 0; i < textures.size(); ++i) {
        auto it = textures_.find(i);
        if (it == textures_.end()) {
            missing = "kernel '" + pipeline->functionName() + "': no texture at index " + std::to_string(i);
            break;
        }
        textures[i] = it->second;
        commandBuffer_->retain(it->second);
    }
    for (size_t j = 0; j < buffers.size() && missing.empty(); ++j) {
        auto it = buffers_.find(j);
        if (it == buffers_.end()) {
            missing = "kernel '" + pipeline->functionName() + "': no buffer at index " + std::to_string(j);
            break;
        }
        buffers[j] = it->second;
        commandBuffer_->retain(it->second.first);
    }
    commandBuffer_->retain(pipeline);
    if (!missing.empty()) {
        commandBuffer_->record([missing](void*, void**) { return missing; });
        return;
    }
    size_t global[3] = {groups.width * threads.width, groups.height * threads.height, groups.depth * threads.depth};
    size_t local[3] = {threads.width, threads.height, threads.depth};
    commandBuffer_->record([pipeline, textures, buffers, global, local](void* q, void** event) -> std::string {
        if (global[0] == 0 || global[1] == 0 || global[2] == 0) return {};  // an empty grid does nothing
        auto kernel = static_cast<cl_kernel>(pipeline->clKernel());
        std::lock_guard lock(pipeline->kernelMutex());
        cl_uint arg = 0;
        cl_int err = CL_SUCCESS;
        for (auto& t : textures) {
            auto mem = static_cast<cl_mem>(t->deviceHandle());
            cl_int w = static_cast<cl_int>(t->width()), h = static_cast<cl_int>(t->height());
            cl_int pitch = static_cast<cl_int>(t->rowPitchInPixels());
            err |= clSetKernelArg(kernel, arg++, sizeof(cl_mem), &mem);
            err |= clSetKernelArg(kernel, arg++, sizeof(cl_int), &w);
            err |= clSetKernelArg(kernel, arg++, sizeof(cl_int), &h);
            err |= clSetKernelArg(kernel, arg++, sizeof(cl_int), &pitch);
        }
        std::vector<cl_mem> subBuffers;
        for (auto& [b, offset] : buffers) {
            auto mem = static_cast<cl_mem>(b->deviceHandle());
            if (offset != 0) {
                cl_buffer_region region{offset, b->length() - offset};
                cl_int e = CL_SUCCESS;
                mem = clCreateSubBuffer(mem, 0, CL_BUFFER_CREATE_TYPE_REGION, &region, &e);
                if (e != CL_SUCCESS) return "buffer offset not usable: " + clErrorName(e);
                subBuffers.push_back(mem);
            }
            err |= clSetKernelArg(kernel, arg++, sizeof(cl_mem), &mem);
        }
        if (err != CL_SUCCESS) {
            for (auto m : subBuffers) clReleaseMemObject(m);
            return "kernel '" + pipeline->functionName() + "': cannot bind arguments";
        }
        cl_uint dims = global[2] > 1 ? 3 : 2;
        err = clEnqueueNDRangeKernel(static_cast<cl_command_queue>(q), kernel, dims, nullptr, global, local, 0,
                                     nullptr, reinterpret_cast<cl_event*>(event));
        for (auto m : subBuffers) clReleaseMemObject(m);
        if (err != CL_SUCCESS) return "kernel '" + pipeline->functionName() + "': " + clErrorName(err);
        return {};
    });
}

void MTLComputeCommandEncoder::endEncoding() {
    // The command buffer holds what it needs; the encoder lets go of its bindings.
    ended_ = true;
    pipeline_.reset();
    textures_.clear();
    buffers_.clear();
}

}  // namespace kit
