// The camera's compute kernels. Textures arrive as (pixels, width, height, row pitch in pixels);
// one thread stands for one pixel at (get_global_id(0), get_global_id(1)), row 0 at the top.

// The average streams through textures of tens of megabytes and its result is read only by the
// next frame's average, long after: where the compiler offers non-temporal stores, the new stack
// goes straight to memory instead of first reading every destination line into the cache (a
// third less memory traffic). Other compilers store as usual.
//
// The converted frame is different: the average reads it right after the conversion, and the
// conversion writes it into the frame texture the previous average has just read. Stored as usual,
// it is still in the processor's large shared cache when the average needs it (the average step
// takes about a quarter less time than when the frame goes to memory and is read back from there).
#if defined(__has_builtin)
#if __has_builtin(__builtin_nontemporal_store)
#define STREAM_STORE(value, address) __builtin_nontemporal_store((value), (address))
#endif
#endif
#ifndef STREAM_STORE
#define STREAM_STORE(value, address) (*(address) = (value))
#endif

// Texture 0: 8-bit RGBA render target (read). Texture 1: RGBA32Float (write), the same pixels on
// the 0…1 scale.
kernel void convertToFloat32(global const uchar4* source, int sourceWidth, int sourceHeight, int sourcePitch,
                             global float4* destination, int destinationWidth, int destinationHeight,
                             int destinationPitch) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= sourceWidth || y >= sourceHeight || x >= destinationWidth || y >= destinationHeight) return;
    destination[(size_t)y * destinationPitch + x] = convert_float4(source[(size_t)y * sourcePitch + x]) / 255.0f;
}

// Texture 0: the mean of `count` frames; texture 1: one new frame; texture 2: the new mean of
// count + 1 frames, (stack × count + frame) / (count + 1). Buffer 0: count as one float.
kernel void makeFrameAveraging(global const float4* stack, int stackWidth, int stackHeight, int stackPitch,
                               global const float4* frame, int frameWidth, int frameHeight, int framePitch,
                               global float4* output, int outputWidth, int outputHeight, int outputPitch,
                               global const float* count) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= stackWidth || y >= stackHeight || x >= frameWidth || y >= frameHeight || x >= outputWidth ||
        y >= outputHeight)
        return;
    float n = count[0];
    float scale = 1.0f / (n + 1.0f);
    STREAM_STORE((stack[(size_t)y * stackPitch + x] * n + frame[(size_t)y * framePitch + x]) * scale,
                 output + (size_t)y * outputPitch + x);
}
