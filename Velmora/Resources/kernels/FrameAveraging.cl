// The camera's compute kernels. Textures arrive as (pixels, width, height, row pitch in pixels);
// one thread stands for one pixel at (get_global_id(0), get_global_id(1)), row 0 at the top.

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
// count + 1 frames. Buffer 0: count as one float.
kernel void makeFrameAveraging(global const float4* stack, int stackWidth, int stackHeight, int stackPitch,
                               global const float4* frame, int frameWidth, int frameHeight, int framePitch,
                               global float4* output, int outputWidth, int outputHeight, int outputPitch,
                               global const float* count) {
    int x = get_global_id(0), y = get_global_id(1);
    if (x >= stackWidth || y >= stackHeight || x >= frameWidth || y >= frameHeight || x >= outputWidth ||
        y >= outputHeight)
        return;
    float scale = 1.0f / (count[0] + 1.0f);
    output[(size_t)y * outputPitch + x] =
        (stack[(size_t)y * stackPitch + x] * count[0] + frame[(size_t)y * framePitch + x]) * scale;
}
