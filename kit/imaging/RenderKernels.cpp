// OpenCL C source of the renderer's kernels. Each plan shape (source and destination kind, the
// sequence of steps, the samples per pixel) gets its own straight-line kernel: a generic loop over
// steps keeps a CPU device from vectorising across pixels and costs several times as much.
#include <sstream>

#include "kit/imaging/RenderPlan.h"

namespace kit {

namespace {
const char* kCommon = R"CLC(
// Parameters: p[1] width, p[2] height, p[5] 1 for full-range YUV; step i's coefficients from
// p[8 + 16 i + 1]: a projective map (9), an affine map (6) or a rectangle x0, y0, x1, y1.

// Bilinear taps of texel-space point (x, y) on a w × h grid: the four texel indices, clamped into
// the grid, and their weights, zero for taps outside it (transparent beyond the edge).
#define TAPS(x, y, w, h)                                                           \
    float fx = clamp(x, -4.0f, (float)(w) + 4.0f) - 0.5f;                          \
    float fy = clamp(y, -4.0f, (float)(h) + 4.0f) - 0.5f;                          \
    float x0f = floor(fx), y0f = floor(fy);                                        \
    float ax = fx - x0f, ay = fy - y0f;                                            \
    int x0 = (int)x0f, y0 = (int)y0f, x1 = x0 + 1, y1 = y0 + 1;                    \
    float wx0 = (uint)x0 < (uint)(w) ? 1.0f - ax : 0.0f;                           \
    float wx1 = (uint)x1 < (uint)(w) ? ax : 0.0f;                                  \
    float wy0 = (uint)y0 < (uint)(h) ? 1.0f - ay : 0.0f;                           \
    float wy1 = (uint)y1 < (uint)(h) ? ay : 0.0f;                                  \
    int cx0 = clamp(x0, 0, (w) - 1), cx1 = clamp(x1, 0, (w) - 1);                  \
    int cy0 = clamp(y0, 0, (h) - 1), cy1 = clamp(y1, 0, (h) - 1);

static inline __attribute__((always_inline)) float4 fetchRGBA8(global const uchar4* s, int w, int h, int pitch, float x, float y) {
    TAPS(x, y, w, h)
    global const uchar4* r0 = s + (size_t)cy0 * pitch;
    global const uchar4* r1 = s + (size_t)cy1 * pitch;
    float4 top = wx0 * convert_float4(r0[cx0]) + wx1 * convert_float4(r0[cx1]);
    float4 bottom = wx0 * convert_float4(r1[cx0]) + wx1 * convert_float4(r1[cx1]);
    return (wy0 * top + wy1 * bottom) * (1.0f / 255.0f);
}

static inline __attribute__((always_inline)) float4 fetchBGRA8(global const uchar4* s, int w, int h, int pitch, float x, float y) {
    return fetchRGBA8(s, w, h, pitch, x, y).zyxw;
}

static inline __attribute__((always_inline)) float4 fetchRGBAF(global const float4* s, int w, int h, int pitch, float x, float y) {
    TAPS(x, y, w, h)
    global const float4* r0 = s + (size_t)cy0 * pitch;
    global const float4* r1 = s + (size_t)cy1 * pitch;
    return wy0 * (wx0 * r0[cx0] + wx1 * r0[cx1]) + wy1 * (wx0 * r1[cx0] + wx1 * r1[cx1]);
}

// Luma bilinear with transparent outside; chroma bilinear at half resolution with its edge
// repeated; Y'CbCr (BT.601) to RGB after interpolation; premultiplied by the luma coverage.
static inline __attribute__((always_inline)) float4 fetchYUV(global const uchar* ys, int w, int h, int pitch, global const uchar2* cs, int cw, int ch,
                       int cpitch, float x, float y, int fullRange) {
    float luma, alpha;
    {
        TAPS(x, y, w, h)
        global const uchar* r0 = ys + (size_t)cy0 * pitch;
        global const uchar* r1 = ys + (size_t)cy1 * pitch;
        luma = wy0 * (wx0 * r0[cx0] + wx1 * r0[cx1]) + wy1 * (wx0 * r1[cx0] + wx1 * r1[cx1]);
        alpha = (wx0 + wx1) * (wy0 + wy1);
    }
    luma = alpha > 0.0f ? luma / alpha : 0.0f;
    float cxf = clamp(x * 0.5f, -4.0f, (float)cw + 4.0f) - 0.5f, cyf = clamp(y * 0.5f, -4.0f, (float)ch + 4.0f) - 0.5f;
    float cx0f = floor(cxf), cy0f = floor(cyf);
    float bx = cxf - cx0f, by = cyf - cy0f;
    int cx0 = clamp((int)cx0f, 0, cw - 1), cx1 = clamp((int)cx0f + 1, 0, cw - 1);
    int cy0 = clamp((int)cy0f, 0, ch - 1), cy1 = clamp((int)cy0f + 1, 0, ch - 1);
    global const uchar2* c0 = cs + (size_t)cy0 * cpitch;
    global const uchar2* c1 = cs + (size_t)cy1 * cpitch;
    float2 c = (1 - by) * ((1 - bx) * convert_float2(c0[cx0]) + bx * convert_float2(c0[cx1])) +
               by * ((1 - bx) * convert_float2(c1[cx0]) + bx * convert_float2(c1[cx1]));
    float yy, u, v;
    if (fullRange) {
        yy = luma / 255.0f; u = (c.x - 128.0f) / 255.0f; v = (c.y - 128.0f) / 255.0f;
    } else {
        yy = (luma - 16.0f) / 219.0f; u = (c.x - 128.0f) / 224.0f; v = (c.y - 128.0f) / 224.0f;
    }
    return (float4)(yy + 1.402f * v, yy - 0.344136286f * u - 0.714136286f * v, yy + 1.772f * u, 1.0f) * alpha;
}

// Values are clamped first, so the narrowing conversions are exact and stay in vector registers.
static inline __attribute__((always_inline)) uchar4 quantize4(float4 v) {
    return convert_uchar4(convert_int4(clamp(rint(v * 255.0f), 0.0f, 255.0f)));
}
)CLC";

const char* sourceType(RenderSource s) {
    switch (s) {
    case RenderSource::RGBAF: return "float4";
    case RenderSource::YUV: return "uchar";
    default: return "uchar4";
    }
}

const char* destinationType(RenderDestination d) {
    switch (d) {
    case RenderDestination::RGBAF: return "float4";
    case RenderDestination::L8: return "uchar";
    default: return "uchar4";
    }
}

std::string sampleExpression(RenderSource s) {
    switch (s) {
    case RenderSource::RGBA8: return "fetchRGBA8(s0, w0, h0, p0, x, y)";
    case RenderSource::BGRA8: return "fetchBGRA8(s0, w0, h0, p0, x, y)";
    case RenderSource::RGBAF: return "fetchRGBAF(s0, w0, h0, p0, x, y)";
    case RenderSource::YUV: return "fetchYUV(s0, w0, h0, p0, s1, w1, h1, p1, x, y, (int)p[5])";
    }
    return {};
}

std::string storeStatement(RenderDestination d) {
    switch (d) {
    case RenderDestination::RGBA8: return "d[(size_t)row * dp + col] = quantize4(v);";
    case RenderDestination::BGRA8: return "d[(size_t)row * dp + col] = quantize4(v.zyxw);";
    case RenderDestination::RGBAF: return "d[(size_t)row * dp + col] = v;";
    case RenderDestination::L8:
        return "d[(size_t)row * dp + col] = convert_uchar(clamp(rint(dot(v.xyz, (float3)(0.299f, 0.587f, 0.114f)) * "
               "255.0f), 0.0f, 255.0f));";
    }
    return {};
}
}  // namespace

std::string renderKernelSource(const RenderShape& shape) {
    std::ostringstream k;
    k.precision(9);
    k << kCommon;
    const char* t0 = sourceType(shape.source);
    const char* t1 = shape.source == RenderSource::YUV ? "uchar2" : t0;
    k << "kernel void render(global " << destinationType(shape.destination)
      << "* d, int dw, int dh, int dp, global const " << t0 << "* s0, int w0, int h0, int p0, global const " << t1
      << "* s1, int w1, int h1, int p1, constant const float* p) {\n"
      << "    int col = get_global_id(0), row = get_global_id(1);\n"
      << "    if (col >= (int)p[1] || row >= (int)p[2] || col >= dw || row >= dh) return;\n"
      << "    float4 v = (float4)(0.0f);\n"
      << "    for (int j = 0; j < " << shape.sampling.y << "; ++j)\n"
      << "    for (int i = 0; i < " << shape.sampling.x << "; ++i) {\n"
      << "        float x = col + (i + 0.5f) / " << shape.sampling.x << ".0f, y = row + (j + 0.5f) / "
      << shape.sampling.y << ".0f;\n"
      << "        int inside = 1;\n";
    for (size_t i = 0; i < shape.steps.size(); ++i) {
        std::string s = "p[" + std::to_string(8 + 16 * i);
        auto c = [&](int n) { return s + " + " + std::to_string(n) + "]"; };
        switch (shape.steps[i]) {
        case RenderStep::Projective:
            k << "        { float X = " << c(1) << " * x + " << c(2) << " * y + " << c(3) << ";\n"
              << "          float Y = " << c(4) << " * x + " << c(5) << " * y + " << c(6) << ";\n"
              << "          float Z = " << c(7) << " * x + " << c(8) << " * y + " << c(9) << ";\n"
              << "          inside = inside && Z > 0.0f; x = X / Z; y = Y / Z; }\n";
            break;
        case RenderStep::Affine:
            k << "        { float X = " << c(1) << " * x + " << c(2) << " * y + " << c(3) << ";\n"
              << "          y = " << c(4) << " * x + " << c(5) << " * y + " << c(6) << "; x = X; }\n";
            break;
        case RenderStep::Crop:
            k << "        inside = inside && x >= " << c(1) << " && y >= " << c(2) << " && x < " << c(3)
              << " && y < " << c(4) << ";\n";
            break;
        case RenderStep::Clamp:
            k << "        x = clamp(x, " << c(1) << ", " << c(3) << "); y = clamp(y, " << c(2) << ", " << c(4) << ");\n";
            break;
        }
    }
    k << "        inside = inside && fabs(x) < 1e7f && fabs(y) < 1e7f;\n"
      << "        if (!inside) { x = -8.0f; y = -8.0f; }\n"
      << "        v += " << sampleExpression(shape.source) << ";\n"
      << "    }\n";
    int n = shape.sampling.x * shape.sampling.y;
    if (n > 1) k << "    v *= " << 1.0 / n << "f;\n";
    k << "    " << storeStatement(shape.destination) << "\n}\n";
    return k.str();
}

}  // namespace kit
