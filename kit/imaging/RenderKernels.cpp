// OpenCL C source of the renderer's kernels: one kernel per source kind × destination kind.
#include "kit/imaging/RenderPlan.h"

namespace kit {

const char* renderKernelSource() {
    return R"CLC(
// Parameters: p[0] step count, p[1] width, p[2] height, p[3] samples across, p[4] samples down,
// p[5] 1 for full-range YUV, then 16 floats per step from p[8]:
//   type 0: projective map, 9 coefficients;  type 1: crop test to [x0,x1)×[y0,y1);
//   type 2: clamp into [x0,x1]×[y0,y1].
#define STEP0 8
#define STEP_SIZE 16

inline int mapPoint(constant const float* p, float* px, float* py) {
    float x = *px, y = *py;
    int n = (int)p[0];
    for (int i = 0; i < n; ++i) {
        constant const float* s = p + STEP0 + STEP_SIZE * i;
        int t = (int)s[0];
        if (t == 0) {
            float X = s[1] * x + s[2] * y + s[3];
            float Y = s[4] * x + s[5] * y + s[6];
            float Z = s[7] * x + s[8] * y + s[9];
            x = X / Z;
            y = Y / Z;
        } else if (t == 1) {
            if (!(x >= s[1] && x < s[3] && y >= s[2] && y < s[4])) return 0;
        } else {
            x = clamp(x, s[1], s[3]);
            y = clamp(y, s[2], s[4]);
        }
    }
    if (!(fabs(x) < 1e7f && fabs(y) < 1e7f)) return 0;
    *px = x;
    *py = y;
    return 1;
}

// Bilinear weights and the top-left tap of texel-space point (x, y).
#define BILINEAR_SETUP                                   \
    float fx = x - 0.5f, fy = y - 0.5f;                  \
    float x0f = floor(fx), y0f = floor(fy);              \
    float ax = fx - x0f, ay = fy - y0f;                  \
    int x0 = (int)x0f, y0 = (int)y0f;                    \
    float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay); \
    float w01 = (1 - ax) * ay, w11 = ax * ay;

inline float4 fetchRGBA8(global const uchar4* s, int w, int h, int pitch, float x, float y) {
    BILINEAR_SETUP
    float4 acc = (float4)(0.0f);
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        global const uchar4* r0 = s + (size_t)y0 * pitch + x0;
        global const uchar4* r1 = r0 + pitch;
        acc = w00 * convert_float4(r0[0]) + w10 * convert_float4(r0[1]) + w01 * convert_float4(r1[0]) +
              w11 * convert_float4(r1[1]);
    } else {
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                int xi = x0 + i, yj = y0 + j;
                if (xi >= 0 && yj >= 0 && xi < w && yj < h) {
                    float wt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
                    acc += wt * convert_float4(s[(size_t)yj * pitch + xi]);
                }
            }
    }
    return acc * (1.0f / 255.0f);
}

inline float4 fetchBGRA8(global const uchar4* s, int w, int h, int pitch, float x, float y) {
    return fetchRGBA8(s, w, h, pitch, x, y).zyxw;
}

inline float4 fetchRGBAF(global const float4* s, int w, int h, int pitch, float x, float y) {
    BILINEAR_SETUP
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        global const float4* r0 = s + (size_t)y0 * pitch + x0;
        global const float4* r1 = r0 + pitch;
        return w00 * r0[0] + w10 * r0[1] + w01 * r1[0] + w11 * r1[1];
    }
    float4 acc = (float4)(0.0f);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int xi = x0 + i, yj = y0 + j;
            if (xi >= 0 && yj >= 0 && xi < w && yj < h) {
                float wt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
                acc += wt * s[(size_t)yj * pitch + xi];
            }
        }
    return acc;
}

// Luma bilinear with transparent outside; chroma bilinear at half resolution with its edge
// repeated; Y'CbCr (BT.601) to RGB after interpolation; premultiplied by the luma coverage.
inline float4 fetchYUV(global const uchar* ys, int w, int h, int pitch, global const uchar2* cs, int cw, int ch,
                       int cpitch, float x, float y, int fullRange) {
    BILINEAR_SETUP
    float luma = 0.0f, alpha = 0.0f;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        global const uchar* r0 = ys + (size_t)y0 * pitch + x0;
        global const uchar* r1 = r0 + pitch;
        luma = w00 * r0[0] + w10 * r0[1] + w01 * r1[0] + w11 * r1[1];
        alpha = 1.0f;
    } else {
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                int xi = x0 + i, yj = y0 + j;
                if (xi >= 0 && yj >= 0 && xi < w && yj < h) {
                    float wt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
                    luma += wt * ys[(size_t)yj * pitch + xi];
                    alpha += wt;
                }
            }
        if (alpha <= 0.0f) return (float4)(0.0f);
        luma /= alpha;
    }
    float cxf = x * 0.5f - 0.5f, cyf = y * 0.5f - 0.5f;
    float cx0f = floor(cxf), cy0f = floor(cyf);
    float bx = cxf - cx0f, by = cyf - cy0f;
    int cx0 = clamp((int)cx0f, 0, cw - 1), cx1 = clamp((int)cx0f + 1, 0, cw - 1);
    int cy0 = clamp((int)cy0f, 0, ch - 1), cy1 = clamp((int)cy0f + 1, 0, ch - 1);
    float2 c00 = convert_float2(cs[(size_t)cy0 * cpitch + cx0]), c10 = convert_float2(cs[(size_t)cy0 * cpitch + cx1]);
    float2 c01 = convert_float2(cs[(size_t)cy1 * cpitch + cx0]), c11 = convert_float2(cs[(size_t)cy1 * cpitch + cx1]);
    float2 c = (1 - bx) * (1 - by) * c00 + bx * (1 - by) * c10 + (1 - bx) * by * c01 + bx * by * c11;
    float yy, u, v;
    if (fullRange) {
        yy = luma / 255.0f; u = (c.x - 128.0f) / 255.0f; v = (c.y - 128.0f) / 255.0f;
    } else {
        yy = (luma - 16.0f) / 219.0f; u = (c.x - 128.0f) / 224.0f; v = (c.y - 128.0f) / 224.0f;
    }
    float4 rgb = (float4)(yy + 1.402f * v, yy - 0.344136286f * u - 0.714136286f * v, yy + 1.772f * u, 1.0f);
    return rgb * alpha;
}

#define SAMPLE_RGBA8 fetchRGBA8(s0, w0, h0, p0, x, y)
#define SAMPLE_BGRA8 fetchBGRA8(s0, w0, h0, p0, x, y)
#define SAMPLE_RGBAF fetchRGBAF(s0, w0, h0, p0, x, y)
#define SAMPLE_YUV fetchYUV(s0, w0, h0, p0, s1, w1, h1, p1, x, y, (int)p[5])

#define STORE_RGBA8 d[(size_t)row * dp + col] = convert_uchar4_sat_rte(v * 255.0f)
#define STORE_BGRA8 d[(size_t)row * dp + col] = convert_uchar4_sat_rte(v.zyxw * 255.0f)
#define STORE_RGBAF d[(size_t)row * dp + col] = v
#define STORE_L8 d[(size_t)row * dp + col] = convert_uchar_sat_rte(dot(v.xyz, (float3)(0.299f, 0.587f, 0.114f)) * 255.0f)

#define RENDER(NAME, DT, T0, T1, SAMPLE, STORE)                                                      \
kernel void NAME(global DT* d, int dw, int dh, int dp, global const T0* s0, int w0, int h0, int p0,   \
                 global const T1* s1, int w1, int h1, int p1, constant const float* p) {             \
    int col = get_global_id(0), row = get_global_id(1);                                             \
    if (col >= (int)p[1] || row >= (int)p[2] || col >= dw || row >= dh) return;                     \
    int nx = (int)p[3], ny = (int)p[4];                                                             \
    float4 v = (float4)(0.0f);                                                                      \
    for (int j = 0; j < ny; ++j)                                                                    \
        for (int i = 0; i < nx; ++i) {                                                              \
            float x = col + (i + 0.5f) / nx, y = row + (j + 0.5f) / ny;                             \
            if (mapPoint(p, &x, &y)) v += SAMPLE;                                                   \
        }                                                                                           \
    if (nx * ny > 1) v *= 1.0f / (nx * ny);                                                         \
    STORE;                                                                                          \
}

RENDER(render_rgba8_to_rgba8, uchar4, uchar4, uchar4, SAMPLE_RGBA8, STORE_RGBA8)
RENDER(render_rgba8_to_bgra8, uchar4, uchar4, uchar4, SAMPLE_RGBA8, STORE_BGRA8)
RENDER(render_rgba8_to_rgbaf, float4, uchar4, uchar4, SAMPLE_RGBA8, STORE_RGBAF)
RENDER(render_rgba8_to_l8, uchar, uchar4, uchar4, SAMPLE_RGBA8, STORE_L8)
RENDER(render_bgra8_to_rgba8, uchar4, uchar4, uchar4, SAMPLE_BGRA8, STORE_RGBA8)
RENDER(render_bgra8_to_bgra8, uchar4, uchar4, uchar4, SAMPLE_BGRA8, STORE_BGRA8)
RENDER(render_bgra8_to_rgbaf, float4, uchar4, uchar4, SAMPLE_BGRA8, STORE_RGBAF)
RENDER(render_bgra8_to_l8, uchar, uchar4, uchar4, SAMPLE_BGRA8, STORE_L8)
RENDER(render_rgbaf_to_rgba8, uchar4, float4, float4, SAMPLE_RGBAF, STORE_RGBA8)
RENDER(render_rgbaf_to_bgra8, uchar4, float4, float4, SAMPLE_RGBAF, STORE_BGRA8)
RENDER(render_rgbaf_to_rgbaf, float4, float4, float4, SAMPLE_RGBAF, STORE_RGBAF)
RENDER(render_rgbaf_to_l8, uchar, float4, float4, SAMPLE_RGBAF, STORE_L8)
RENDER(render_yuv_to_rgba8, uchar4, uchar, uchar2, SAMPLE_YUV, STORE_RGBA8)
RENDER(render_yuv_to_bgra8, uchar4, uchar, uchar2, SAMPLE_YUV, STORE_BGRA8)
RENDER(render_yuv_to_rgbaf, float4, uchar, uchar2, SAMPLE_YUV, STORE_RGBAF)
RENDER(render_yuv_to_l8, uchar, uchar, uchar2, SAMPLE_YUV, STORE_L8)
)CLC";
}

}  // namespace kit
