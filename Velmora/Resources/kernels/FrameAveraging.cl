// The camera's compute kernels. Textures arrive as (pixels, width, height, row pitch in pixels);
// one thread stands for one pixel at (get_global_id(0), get_global_id(1)), row 0 at the top.

// The average streams through textures of tens of megabytes and its result is read only by the
// next frame's average, long after: where the compiler offers non-temporal stores, the new stack
// goes straight to memory instead of first reading every destination line into the cache (a
// third less memory traffic). Other compilers store as usual.
//
// An exposure's frame is converted and averaged in one kernel (foldRenderedFrame): the frame's
// float pixels never go to memory and back, which on a busy machine, where the memory is shared
// with everyone else's work, was most of a frame step's device time.
#if defined(__has_builtin)
#if __has_builtin(__builtin_nontemporal_store)
#define STREAM_STORE(value, address) __builtin_nontemporal_store((value), (address))
#endif
#endif
#ifndef STREAM_STORE
#define STREAM_STORE(value, address) (*(address) = (value))
#endif

// An 8-bit pixel on the 0…1 scale.
float4 unitScale(uchar4 pixel) { return convert_float4(pixel) / 255.0f; }

// Whether (x, y) lies within all three textures.
bool withinAll(int x, int y, int width0, int height0, int width1, int height1, int width2, int height2) {
    return x < width0 && y < height0 && x < width1 && y < height1 && x < width2 && y < height2;
}

// Stores the mean of count + 1 frames, (stack × count + frame) / (count + 1), at `output`.
void storeMean(float4 stack, float4 frame, float count, global float4* output) {
    float scale = 1.0f / (count + 1.0f);
    STREAM_STORE((stack * count + frame) * scale, output);
}

// Texture 0: 8-bit RGBA render target (read). Texture 1: RGBA32Float (write), the same pixels on
// the 0…1 scale.
kernel void convertToFloat32(global const uchar4* source, int sourceWidth, int sourceHeight, int sourcePitch,
                             global float4* destination, int destinationWidth, int destinationHeight,
                             int destinationPitch) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= sourceWidth || y >= sourceHeight || x >= destinationWidth || y >= destinationHeight) return;
    destination[(size_t)y * destinationPitch + x] = unitScale(source[(size_t)y * sourcePitch + x]);
}

// Texture 0: the mean of `count` frames; texture 1: one new frame; texture 2: the new mean of
// count + 1 frames. Buffer 0: count as one float.
kernel void makeFrameAveraging(global const float4* stack, int stackWidth, int stackHeight, int stackPitch,
                               global const float4* frame, int frameWidth, int frameHeight, int framePitch,
                               global float4* output, int outputWidth, int outputHeight, int outputPitch,
                               global const float* count) {
    int x = get_global_id(0), y = get_global_id(1);
    if (!withinAll(x, y, stackWidth, stackHeight, frameWidth, frameHeight, outputWidth, outputHeight)) return;
    storeMean(stack[(size_t)y * stackPitch + x], frame[(size_t)y * framePitch + x], count[0],
              output + (size_t)y * outputPitch + x);
}

// convertToFloat32 and makeFrameAveraging in one, with the same values: texture 1 is the new frame
// as rendered (8-bit RGBA), converted on the way in.
kernel void foldRenderedFrame(global const float4* stack, int stackWidth, int stackHeight, int stackPitch,
                              global const uchar4* frame, int frameWidth, int frameHeight, int framePitch,
                              global float4* output, int outputWidth, int outputHeight, int outputPitch,
                              global const float* count) {
    int x = get_global_id(0), y = get_global_id(1);
    if (!withinAll(x, y, stackWidth, stackHeight, frameWidth, frameHeight, outputWidth, outputHeight)) return;
    storeMean(stack[(size_t)y * stackPitch + x], unitScale(frame[(size_t)y * framePitch + x]), count[0],
              output + (size_t)y * outputPitch + x);
}
