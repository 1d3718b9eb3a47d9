#pragma once
// The compute-device layer in one include.
#include "kit/gpu/CVMetalTextureCache.h"
#include "kit/gpu/MTLBuffer.h"
#include "kit/gpu/MTLCommandBuffer.h"
#include "kit/gpu/MTLCommandQueue.h"
#include "kit/gpu/MTLComputeCommandEncoder.h"
#include "kit/gpu/MTLComputePipelineState.h"
#include "kit/gpu/MTLDevice.h"
#include "kit/gpu/MTLDrawable.h"
#include "kit/gpu/MTLLibrary.h"
#include "kit/gpu/MTLTexture.h"
#include "kit/gpu/MTLTypes.h"
