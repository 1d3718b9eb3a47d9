// OpenCL C source of the renderer's kernels. Each plan shape (source and destination kind, the
// sequence of steps, the samples per pixel) gets its own straight-line kernel, and each work-item
// renders a run of 16 neighbouring pixels of one row with every lane of a vector standing for one
// pixel: on a CPU device that keeps the arithmetic in full-width SIMD registers, several times
// faster than one pixel per work-item.
#include <sstream>

#include "kit/imaging/RenderPlan.h"

namespace kit {

namespace {
// Helper source pasted ahead of every generated kernel. TAPS at an edge, traced at x = 0.3: fx =
// −0.2, and floorToInt gives −1 (truncation to 0, then one less because −0.2 < 0), so ax = 0.8.
// Tap −1, read as unsigned, fails the < w test, so its weight 0.2 becomes 0 and only tap 0
// contributes, with 0.8. The image thus fades to transparent over the outer half texel. byteStep
// at v = 0.5 gives 127.5, which the add-and-subtract rounding sends to the even step 128.
const char* kCommon = R"CLC(
// Parameters: p[1] width, p[2] height, p[3] the first row (the kernel renders rows p[3] onwards
// of the mapping into rows 0 onwards), p[5] 1 for full-range YUV, p[6] the frames in the mean
// (MeanRGBA8); step i's coefficients from
// p[8 + 16 i + 1]: a projective map (9), an affine map (6) or a rectangle x0, y0, x1, y1.
#define LANES 16
typedef float16 floatN;
typedef int16 intN;
typedef uint16 uintN;

#define GATHER(T, s, idx) ((T)(s[idx.s0], s[idx.s1], s[idx.s2], s[idx.s3], s[idx.s4], s[idx.s5], s[idx.s6], s[idx.s7], \
                               s[idx.s8], s[idx.s9], s[idx.sa], s[idx.sb], s[idx.sc], s[idx.sd], s[idx.se], s[idx.sf]))

// v limited to lo…hi, NaN to lo: plain comparisons, where the library's clamp also orders NaNs.
static inline __attribute__((always_inline)) floatN bounded(floatN v, float lo, float hi) {
    v = select((floatN)(lo), v, v > lo);
    return select(v, (floatN)(hi), v > hi);
}

// Rounds down to an integer: truncation, one less where that went up (negative fractions; a
// true comparison is −1). The library's rounding conversions cost several times as much.
static inline __attribute__((always_inline)) intN floorToInt(floatN v) {
    intN t = convert_int16(v);
    return t + (v < convert_float16(t));
}

// Bilinear taps of texel-space points (x, y) on a w × h grid: texel indices clamped into the
// grid and weights that are zero for taps outside it (transparent beyond the edge). The points
// are first limited to a few texels around the grid, so rounding down to whole texels can go
// straight to integers.
#define TAPS(x, y, w, h)                                                                     \
    floatN fx = bounded(x, -4.0f, (float)(w) + 4.0f) - 0.5f;                                 \
    floatN fy = bounded(y, -4.0f, (float)(h) + 4.0f) - 0.5f;                                 \
    intN x0 = floorToInt(fx), y0 = floorToInt(fy), x1 = x0 + 1, y1 = y0 + 1;                 \
    floatN ax = fx - convert_float16(x0), ay = fy - convert_float16(y0);                     \
    floatN wx0 = select((floatN)(0.0f), 1.0f - ax, as_uint16(x0) < (uint)(w));              \
    floatN wx1 = select((floatN)(0.0f), ax, as_uint16(x1) < (uint)(w));                     \
    floatN wy0 = select((floatN)(0.0f), 1.0f - ay, as_uint16(y0) < (uint)(h));              \
    floatN wy1 = select((floatN)(0.0f), ay, as_uint16(y1) < (uint)(h));                     \
    intN cx0 = clamp(x0, 0, (w) - 1), cx1 = clamp(x1, 0, (w) - 1);                           \
    intN cy0 = clamp(y0, 0, (h) - 1), cy1 = clamp(y1, 0, (h) - 1);                           \
    floatN w00 = wx0 * wy0, w10 = wx1 * wy0, w01 = wx0 * wy1, w11 = wx1 * wy1;

#define CHANNEL(t, c) convert_float16(((t) >> (8 * (c))) & 255u)

// Loads, for every lane, the two horizontally neighbouring texels at s + idx and s + idx + 1 in
// one load (T2 being the pair type), into the vectors lo and hi.
#define PAIR1(T2, s, idx, lo, hi, k) { T2 q = vload2(0, (s) + (idx).k); (lo).k = q.x; (hi).k = q.y; }
#define PAIRS(T2, s, idx, lo, hi)                                                                          \
    PAIR1(T2, s, idx, lo, hi, s0) PAIR1(T2, s, idx, lo, hi, s1) PAIR1(T2, s, idx, lo, hi, s2)            \
    PAIR1(T2, s, idx, lo, hi, s3) PAIR1(T2, s, idx, lo, hi, s4) PAIR1(T2, s, idx, lo, hi, s5)            \
    PAIR1(T2, s, idx, lo, hi, s6) PAIR1(T2, s, idx, lo, hi, s7) PAIR1(T2, s, idx, lo, hi, s8)            \
    PAIR1(T2, s, idx, lo, hi, s9) PAIR1(T2, s, idx, lo, hi, sa) PAIR1(T2, s, idx, lo, hi, sb)            \
    PAIR1(T2, s, idx, lo, hi, sc) PAIR1(T2, s, idx, lo, hi, sd) PAIR1(T2, s, idx, lo, hi, se)            \
    PAIR1(T2, s, idx, lo, hi, sf)

// Four bytes from s + idx for every lane, as one uint each (first byte lowest), at any alignment.
typedef uint __attribute__((aligned(1))) unaligned_uint;
#define LOAD4(s, i) (*(global const unaligned_uint*)((s) + (i)))
#define GATHER4(s, idx) ((uintN)(LOAD4(s, idx.s0), LOAD4(s, idx.s1), LOAD4(s, idx.s2), LOAD4(s, idx.s3), \
                                 LOAD4(s, idx.s4), LOAD4(s, idx.s5), LOAD4(s, idx.s6), LOAD4(s, idx.s7), \
                                 LOAD4(s, idx.s8), LOAD4(s, idx.s9), LOAD4(s, idx.sa), LOAD4(s, idx.sb), \
                                 LOAD4(s, idx.sc), LOAD4(s, idx.sd), LOAD4(s, idx.se), LOAD4(s, idx.sf)))

// The taps x0 and x0 + 1 (clamped into 0 … w − 1) read as one pair starting at px, the pair base
// clamp(x0, 0, w − 2): tap x0 is the pair's second texel only when x0 > px (right edge), tap
// x0 + 1 its first only when x0 < px (left edge). Needs w >= 2.
#define PAIR_BASE(x0, w) intN px = clamp(x0, 0, (w) - 2); intN firstIsHi = (x0) > px; intN secondIsLo = (x0) < px;

// 8-bit RGBA (or BGRA) texels, one uint each in memory order.
static inline __attribute__((always_inline)) void fetch8(global const uint* s, int w, int h, int pitch, floatN x,
                                                        floatN y, floatN* c0, floatN* c1, floatN* c2, floatN* c3) {
    TAPS(x, y, w, h)
    intN r0 = cy0 * pitch, r1 = cy1 * pitch;
    // Gathers of whole texels beat paired loads here.
    intN i00 = r0 + cx0, i10 = r0 + cx1, i01 = r1 + cx0, i11 = r1 + cx1;
    uintN t00 = GATHER(uintN, s, i00), t10 = GATHER(uintN, s, i10);
    uintN t01 = GATHER(uintN, s, i01), t11 = GATHER(uintN, s, i11);
    const float k = 1.0f / 255.0f;
    *c0 = (w00 * CHANNEL(t00, 0) + w10 * CHANNEL(t10, 0) + w01 * CHANNEL(t01, 0) + w11 * CHANNEL(t11, 0)) * k;
    *c1 = (w00 * CHANNEL(t00, 1) + w10 * CHANNEL(t10, 1) + w01 * CHANNEL(t01, 1) + w11 * CHANNEL(t11, 1)) * k;
    *c2 = (w00 * CHANNEL(t00, 2) + w10 * CHANNEL(t10, 2) + w01 * CHANNEL(t01, 2) + w11 * CHANNEL(t11, 2)) * k;
    *c3 = (w00 * CHANNEL(t00, 3) + w10 * CHANNEL(t10, 3) + w01 * CHANNEL(t01, 3) + w11 * CHANNEL(t11, 3)) * k;
}

// 32-bit float RGBA texels.
static inline __attribute__((always_inline)) void fetchF(global const float* s, int w, int h, int pitch, floatN x,
                                                        floatN y, floatN* r, floatN* g, floatN* b, floatN* a) {
    TAPS(x, y, w, h)
    intN r0 = cy0 * pitch, r1 = cy1 * pitch;
    intN i00 = (r0 + cx0) * 4, i10 = (r0 + cx1) * 4, i01 = (r1 + cx0) * 4, i11 = (r1 + cx1) * 4;
    floatN* out[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c) {
        intN j00 = i00 + c, j10 = i10 + c, j01 = i01 + c, j11 = i11 + c;
        *out[c] = w00 * GATHER(floatN, s, j00) + w10 * GATHER(floatN, s, j10) + w01 * GATHER(floatN, s, j01) +
                  w11 * GATHER(floatN, s, j11);
    }
}

// Luma bilinear with transparent outside; chroma bilinear at half resolution with its edge
// repeated; Y'CbCr (BT.601) to RGB after interpolation; premultiplied by the luma coverage.
static inline __attribute__((always_inline)) void fetchYUV(global const uchar* ys, int w, int h, int pitch,
                                                          global const ushort* cs, int cw, int ch, int cpitch,
                                                          floatN x, floatN y, int fullRange, floatN* r,
                                                          floatN* g, floatN* b, floatN* a) {
    floatN luma, alpha;
    {
        TAPS(x, y, w, h)
        intN r0 = cy0 * pitch, r1 = cy1 * pitch;
        floatN t00, t10, t01, t11;
        if (w >= 4) {
            // Both taps of a row in one 32-bit load per lane (which the compiler turns into a
            // hardware gather, where byte loads went lane by lane): the four bytes from
            // min(px, w − 4), shifted so that the pair at px comes first — never past the row.
            PAIR_BASE(x0, w)
            intN qx = min(px, (w) - 4);
            uintN shift = as_uint16(px - qx) << 3;
            intN i0 = r0 + qx, i1 = r1 + qx;
            uintN q0 = GATHER4(ys, i0) >> shift, q1 = GATHER4(ys, i1) >> shift;
            // The bytes stay in their 32-bit lanes on the way to float.
            uintN a0 = q0 & 255u, b0 = (q0 >> 8) & 255u, a1 = q1 & 255u, b1 = (q1 >> 8) & 255u;
            t00 = convert_float16(select(a0, b0, firstIsHi)); t10 = convert_float16(select(b0, a0, secondIsLo));
            t01 = convert_float16(select(a1, b1, firstIsHi)); t11 = convert_float16(select(b1, a1, secondIsLo));
        } else if (w >= 2) {
            PAIR_BASE(x0, w)
            intN i0 = r0 + px, i1 = r1 + px;
            uchar16 a0, b0, a1, b1;
            PAIRS(uchar2, ys, i0, a0, b0)
            PAIRS(uchar2, ys, i1, a1, b1)
            t00 = convert_float16(select(a0, b0, convert_char16(firstIsHi)));
            t10 = convert_float16(select(b0, a0, convert_char16(secondIsLo)));
            t01 = convert_float16(select(a1, b1, convert_char16(firstIsHi)));
            t11 = convert_float16(select(b1, a1, convert_char16(secondIsLo)));
        } else {
            intN i00 = r0 + cx0, i10 = r0 + cx1, i01 = r1 + cx0, i11 = r1 + cx1;
            t00 = convert_float16(GATHER(uchar16, ys, i00)); t10 = convert_float16(GATHER(uchar16, ys, i10));
            t01 = convert_float16(GATHER(uchar16, ys, i01)); t11 = convert_float16(GATHER(uchar16, ys, i11));
        }
        luma = w00 * t00 + w10 * t10 + w01 * t01 + w11 * t11;
        alpha = (wx0 + wx1) * (wy0 + wy1);
    }
    luma = select((floatN)(0.0f), luma / alpha, alpha > 0.0f);
    floatN cxf = bounded(x * 0.5f, -4.0f, (float)cw + 4.0f) - 0.5f, cyf = bounded(y * 0.5f, -4.0f, (float)ch + 4.0f) - 0.5f;
    intN craw = floorToInt(cxf), crow = floorToInt(cyf);
    floatN bx = cxf - convert_float16(craw), by = cyf - convert_float16(crow);
    intN cy0 = clamp(crow, 0, ch - 1) * cpitch, cy1 = clamp(crow + 1, 0, ch - 1) * cpitch;
    uintN t00, t10, t01, t11;
    if (cw >= 2) {
        // Chroma repeats its edge: the taps are craw and craw + 1, each clamped into 0 … cw − 1.
        intN pc = clamp(craw, 0, cw - 2);
        intN firstIsHi = craw > pc, secondIsLo = craw < pc;
        intN i0 = cy0 + pc, i1 = cy1 + pc;
        // Both taps of a row in one 32-bit load per lane (a hardware gather): the texel at the
        // pair base in the low half, its right neighbour in the high half.
        uintN q0 = GATHER4(cs, i0), q1 = GATHER4(cs, i1);
        uintN a0 = q0 & 0xffffu, b0 = q0 >> 16, a1 = q1 & 0xffffu, b1 = q1 >> 16;
        t00 = select(a0, b0, firstIsHi); t10 = select(b0, a0, secondIsLo);
        t01 = select(a1, b1, firstIsHi); t11 = select(b1, a1, secondIsLo);
    } else {
        intN cx0 = clamp(craw, 0, cw - 1), cx1 = clamp(craw + 1, 0, cw - 1);
        intN i00 = cy0 + cx0, i10 = cy0 + cx1, i01 = cy1 + cx0, i11 = cy1 + cx1;
        t00 = convert_uint16(GATHER(ushort16, cs, i00)); t10 = convert_uint16(GATHER(ushort16, cs, i10));
        t01 = convert_uint16(GATHER(ushort16, cs, i01)); t11 = convert_uint16(GATHER(ushort16, cs, i11));
    }
    floatN v00 = (1 - bx) * (1 - by), v10 = bx * (1 - by), v01 = (1 - bx) * by, v11 = bx * by;
    floatN cb = v00 * CHANNEL(t00, 0) + v10 * CHANNEL(t10, 0) + v01 * CHANNEL(t01, 0) + v11 * CHANNEL(t11, 0);
    floatN cr = v00 * CHANNEL(t00, 1) + v10 * CHANNEL(t10, 1) + v01 * CHANNEL(t01, 1) + v11 * CHANNEL(t11, 1);
    floatN yy, u, v;
    if (fullRange) {
        yy = luma * (1.0f / 255.0f); u = (cb - 128.0f) * (1.0f / 255.0f); v = (cr - 128.0f) * (1.0f / 255.0f);
    } else {
        yy = (luma - 16.0f) * (1.0f / 219.0f); u = (cb - 128.0f) * (1.0f / 224.0f); v = (cr - 128.0f) * (1.0f / 224.0f);
    }
    *r = (yy + 1.402f * v) * alpha;
    *g = (yy - 0.344136286f * u - 0.714136286f * v) * alpha;
    *b = (yy + 1.772f * u) * alpha;
    *a = alpha;
}

// The 8-bit step nearest to v × 255, as a whole-numbered float: limited to 0…255 (NaN to 0), then
// rounded to the nearest integer (ties to even) by adding and taking away 1.5 × 2^23, which leaves
// no fraction bits.
static inline __attribute__((always_inline)) floatN byteStep(floatN v) {
    floatN q = bounded(v * 255.0f, 0.0f, 255.0f);
    return (q + 12582912.0f) - 12582912.0f;
}

// The 8-bit value of v; the truncating conversion of a whole number is exact.
static inline __attribute__((always_inline)) uintN quantize(floatN v) { return convert_uint16(byteStep(v)); }

// x / 255 for whole numbers x from 0 to 255, exactly as the division rounds (checked for each of
// them): the product with the reciprocal, corrected once by its remainder. A fraction of the cost.
static inline __attribute__((always_inline)) floatN byteToUnit(floatN x) {
    const floatN k = (floatN)(1.0f / 255.0f);
    const floatN q = x * k;
    return fma(fma(-q, (floatN)(255.0f), x), k, q);
}
)CLC";

// The running mean streams through textures of tens of megabytes and is read again only by the
// next frame's render, long after: where the compiler offers non-temporal stores, the new mean
// goes straight to memory instead of first reading every destination line into the cache.
const char* kStreamStore = R"CLC(
#if defined(__has_builtin)
#if __has_builtin(__builtin_nontemporal_store)
#define STREAM_STORE(value, address) __builtin_nontemporal_store((value), (address))
#endif
#endif
#ifndef STREAM_STORE
#define STREAM_STORE(value, address) (*(address) = (value))
#endif
)CLC";

// Element types of the source's two planes and the fetch call spliced into the kernel. For
// single-plane sources the second plane repeats the first type and the fetch never reads it.
struct SourceCode {
    const char* type0;
    const char* type1;
    const char* fetch;
};

// Each source kind maps to the helper in kCommon that matches its memory layout: fetch8 for packed
// bytes, fetchF for floats, and fetchYUV for the two-plane camera format.
SourceCode sourceCode(RenderSource s) {
    switch (s) {
    case RenderSource::RGBA8: return {"uint", "uint", "fetch8(s0, w0, h0, p0, x, y, &r, &g, &b, &a);"};
    // BGRA8 reuses fetch8 with the first and third outputs swapped, so byte 0 of each texel lands
    // in b.
    case RenderSource::BGRA8: return {"uint", "uint", "fetch8(s0, w0, h0, p0, x, y, &b, &g, &r, &a);"};
    case RenderSource::RGBAF: return {"float", "float", "fetchF(s0, w0, h0, p0, x, y, &r, &g, &b, &a);"};
    case RenderSource::YUV:
        // s0 holds the luma bytes and s1 the chroma pairs, Cb in the low byte and Cr in the high
        // byte. p[5] at 1 maps luma 0…255 to 0…1; otherwise video range applies, where 16 gives 0
        // and 235 gives 1, as (235 − 16) / 219.
        return {"uchar", "ushort", "fetchYUV(s0, w0, h0, p0, s1, w1, h1, p1, x, y, (int)p[5], &r, &g, &b, &a);"};
    }
    return {};
}

// Pointer type of the destination: one float4 per pixel for float and mean outputs, one byte for
// L8, and a packed uint for the 8-bit colour formats.
const char* destinationType(RenderDestination d) {
    switch (d) {
    case RenderDestination::RGBAF:
    case RenderDestination::MeanRGBA8: return "float4";
    case RenderDestination::L8: return "uchar";
    default: return "uint";
    }
}

// Stores the run of pixels: whole runs with one vector store, the last run of a row lane by lane.
std::string storeStatements(RenderDestination d) {
    // Generated tail of the kernel. r, g, b and a hold the averaged colours of pixels col0 … col0
    // + 15 of the row, and limit is the first column not to be written.
    std::ostringstream k;
    switch (d) {
    // A run that reaches past limit is stored into a local array and copied only for the columns
    // before limit, so nothing beyond the row's end is written.
    case RenderDestination::RGBA8:
    case RenderDestination::BGRA8: {
        // BGRA8 differs only in which channel goes to the low byte, which comes first in memory.
        bool bgra = d == RenderDestination::BGRA8;
        k << "    uintN out = quantize(" << (bgra ? "b" : "r") << ") | (quantize(g) << 8) | (quantize("
          << (bgra ? "r" : "b") << ") << 16) | (quantize(a) << 24);\n"
          << "    if (col0 + LANES <= limit) { vstore16(out, 0, line + col0); }\n"
          << "    else { uint tmp[LANES]; vstore16(out, 0, tmp); for (int i = 0; col0 + i < limit; ++i) line[col0 + i] = tmp[i]; }\n";
        break;
    }
    // The luma is weighted from the premultiplied channels before quantizing. White (1, 1, 1)
    // gives 0.299 + 0.587 + 0.114 = 1, stored as 255.
    case RenderDestination::L8:
        k << "    uchar16 out = convert_uchar16(quantize(0.299f * r + 0.587f * g + 0.114f * b));\n"
          << "    if (col0 + LANES <= limit) { vstore16(out, 0, line + col0); }\n"
          << "    else { uchar tmp[LANES]; vstore16(out, 0, tmp); for (int i = 0; col0 + i < limit; ++i) line[col0 + i] = tmp[i]; }\n";
        break;
    // Example with count 3: a mean of 0.5 and a pixel of 1.0 give (0.5 × 3 + 1) / 4 = 0.625. The
    // mean is read at the destination's row and column, stepping rows by its own pitch mp in
    // float4s.
    case RenderDestination::MeanRGBA8: {
        // The same numbers as an RGBA8 render read back on the 0…1 scale (byte / 255) and then
        // averaged: (mean × count + pixel) / (count + 1). Whole runs go four pixels (one float16
        // of the mean) at a time, the channels interleaved into the mean's layout; the last run
        // of a row pixel by pixel.
        k << "    floatN fr = byteToUnit(byteStep(r)), fg = byteToUnit(byteStep(g));\n"
          << "    floatN fb = byteToUnit(byteStep(b)), fa = byteToUnit(byteStep(a));\n"
          << "    global const float* meanRun = (global const float*)(m + (size_t)row * mp + col0);\n"
          << "    global float4* out = line + col0;\n"
          << "    float count = p[6], scale = 1.0f / (count + 1.0f);\n"
          << "    if (col0 + LANES <= limit) {\n"
          << "        // Four pixels in one store where the row lies on whole cache lines.\n"
          << "        const bool whole = ((size_t)out & 63) == 0;\n";
        // hex supplies the component names s0 … sf of the 16-lane vectors.
        const char* hex = "0123456789abcdef";
        // Group q packs pixels 4q … 4q + 3 into one float16, interleaving their four channels in
        // the mean's RGBA layout, so vload16(q, meanRun) reads the means of exactly those pixels.
        for (int q = 0; q < 4; ++q) {
            k << "        { float16 pixel = (float16)(";
            for (int i = 0; i < 4; ++i) {
                const char lane = hex[4 * q + i];
                k << (i ? ", " : "") << "fr.s" << lane << ", fg.s" << lane << ", fb.s" << lane << ", fa.s" << lane;
            }
            // An output run not on a 64-byte boundary falls back to four float4 stores covering
            // the same 64 bytes.
            k << ");\n"
              << "          float16 mean = vload16(" << q << ", meanRun);\n"
              << "          float16 v = (mean * count + pixel) * scale;\n"
              << "          if (whole) STREAM_STORE(v, (global float16*)out + " << q << ");\n"
              << "          else { STREAM_STORE(v.s0123, out + " << 4 * q << "); STREAM_STORE(v.s4567, out + " << 4 * q + 1
              << ");\n"
              << "                 STREAM_STORE(v.s89ab, out + " << 4 * q + 2 << "); STREAM_STORE(v.scdef, out + "
              << 4 * q + 3 << "); } }\n";
        }
        // The last run spills the lane vectors into arrays and folds pixel by pixel up to limit.
        k << "    } else {\n"
          << "        float tr[LANES], tg[LANES], tb[LANES], ta[LANES];\n"
          << "        vstore16(fr, 0, tr); vstore16(fg, 0, tg); vstore16(fb, 0, tb); vstore16(fa, 0, ta);\n"
          << "        for (int i = 0; col0 + i < limit; ++i) {\n"
          << "            float4 pixel = (float4)(tr[i], tg[i], tb[i], ta[i]);\n"
          << "            STREAM_STORE((vload4(i, meanRun) * count + pixel) * scale, out + i);\n"
          << "        }\n"
          << "    }\n";
        break;
    }
    // Float output stores the averaged values without quantizing or limiting them. The loop stops
    // at whichever comes first, the end of the run or limit.
    case RenderDestination::RGBAF:
        k << "    float tr[LANES], tg[LANES], tb[LANES], ta[LANES];\n"
          << "    vstore16(r, 0, tr); vstore16(g, 0, tg); vstore16(b, 0, tb); vstore16(a, 0, ta);\n"
          << "    for (int i = 0; i < LANES && col0 + i < limit; ++i) line[col0 + i] = (float4)(tr[i], tg[i], tb[i], ta[i]);\n";
        break;
    }
    return k.str();
}
}  // namespace

// Cache key for compiled pipelines: one character each for the source, the destination and the two
// sampling counts, then one letter per step, in order. renderKernelSource reads just these fields,
// so equal keys give identical source. Sampling counts reach at most 8, so '0' + count stays one
// digit: 3 × 2 sampling contributes "32".
std::string renderShapeKey(const RenderShape& shape) {
    std::string key;
    key += static_cast<char>('0' + static_cast<int>(shape.source));
    key += static_cast<char>('0' + static_cast<int>(shape.destination));
    key += static_cast<char>('0' + shape.sampling.x);
    key += static_cast<char>('0' + shape.sampling.y);
    // Step order is kept in the key because the kernel applies the steps in that order, and a crop
    // before or after a transform tests different coordinates.
    for (RenderStep step : shape.steps) key += static_cast<char>('a' + static_cast<int>(step));
    return key;
}

// Assembles one straight-line kernel for the shape: the shared helpers, the streaming store when
// folding, the signature, the bounds test, the sample loop with one inlined block per step, the
// averaging and the store.
std::string renderKernelSource(const RenderShape& shape) {
    std::ostringstream k;
    // Nine significant digits make the printed 1 / n read back as the same float.
    k.precision(9);
    k << kCommon;
    // Folding is the only destination that reads a second texture, and the only one that uses the
    // non-temporal store macro.
    const bool fold = shape.destination == RenderDestination::MeanRGBA8;
    if (fold) k << kStreamStore;
    SourceCode src = sourceCode(shape.source);
    int nx = shape.sampling.x, ny = shape.sampling.y;
    // Every kernel declares two source planes whatever the source. The mean's pointer and size
    // appear only in the fold's signature.
    k << "kernel void render(global " << destinationType(shape.destination)
      << "* d, int dw, int dh, int dp, global const " << src.type0 << "* s0, int w0, int h0, int p0, global const "
      << src.type1 << "* s1, int w1, int h1, int p1, "
      << (fold ? "global const float4* m, int mw, int mh, int mp, " : "") << "constant const float* p) {\n"
      << "    int col0 = get_global_id(0) * LANES, row = get_global_id(1);\n"
      << "    int limit = min(dw, (int)p[1]);\n"
      << "    int rows = min(dh, (int)p[2]);\n";
    // Folding also stops at the mean's size, so only pixels the mean has are written.
    if (fold) k << "    limit = min(limit, mw); rows = min(rows, mh);\n";
    // Each work-item covers 16 columns from col0 and returns early when its row or first column
    // lies outside the clipped size. Sample points are destination coordinates, rows offset by
    // p[3], at (i + 0.5) / nx across the pixel: with nx = 2 they fall at 0.25 and 0.75. inside
    // starts at −1, the all-true mask that vector comparisons produce.
    k << "    if (row >= rows || col0 >= limit) return;\n"
      << "    global " << destinationType(shape.destination) << "* line = d + (size_t)row * dp;\n"
      << "    const floatN lane = (floatN)(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);\n"
      << "    floatN sr = 0.0f, sg = 0.0f, sb = 0.0f, sa = 0.0f;\n"
      << "    for (int j = 0; j < " << ny << "; ++j)\n"
      << "    for (int i = 0; i < " << nx << "; ++i) {\n"
      << "        floatN x = lane + (float)col0 + (i + 0.5f) / " << nx << ".0f;\n"
      << "        floatN y = (floatN)((float)(row + (int)p[3]) + (j + 0.5f) / " << ny << ".0f);\n"
      << "        intN inside = (intN)(-1);\n";
    // Step i's coefficients start after index 8 + 16 i, and c(n) prints the n-th of them, so step
    // 1's c(3) becomes "p[24 + 3]".
    for (size_t i = 0; i < shape.steps.size(); ++i) {
        // s is the text "p[" plus the step's base index, left open so that c can append the offset
        // and the bracket.
        std::string s = "p[" + std::to_string(8 + 16 * i);
        auto c = [&](int n) { return s + " + " + std::to_string(n) + "]"; };
        switch (shape.steps[i]) {
        // A lane with Z at or below zero is marked outside, as transformedBounds treats such
        // corners. The division still runs, and the point it gives is replaced before the fetch.
        case RenderStep::Projective:
            k << "        { floatN X = " << c(1) << " * x + " << c(2) << " * y + " << c(3) << ";\n"
              << "          floatN Y = " << c(4) << " * x + " << c(5) << " * y + " << c(6) << ";\n"
              << "          floatN Z = " << c(7) << " * x + " << c(8) << " * y + " << c(9) << ";\n"
              << "          inside &= Z > 0.0f; x = X / Z; y = Y / Z; }\n";
            break;
        // X is kept aside so that y is computed from the old x.
        case RenderStep::Affine:
            k << "        { floatN X = " << c(1) << " * x + " << c(2) << " * y + " << c(3) << ";\n"
              << "          y = " << c(4) << " * x + " << c(5) << " * y + " << c(6) << "; x = X; }\n";
            break;
        // Crop leaves the point where it is and only masks it. The rectangle is half-open: x0 ≤ x
        // < x1.
        case RenderStep::Crop:
            k << "        inside &= (x >= " << c(1) << ") & (y >= " << c(2) << ") & (x < " << c(3) << ") & (y < "
              << c(4) << ");\n";
            break;
        // The rectangle's coefficients are x0, y0, x1, y1, so x is held between c(1) and c(3) and
        // y between c(2) and c(4). NaN goes to the low bound.
        case RenderStep::Clamp:
            k << "        x = bounded(x, " << c(1) << ", " << c(3) << "); y = bounded(y, " << c(2) << ", " << c(4) << ");\n";
            break;
        }
    }
    // Points outside, NaN or at 1e7 and beyond are moved to (−8, −8), which TAPS limits to −4.
    // Both taps then fall left of the grid, every weight is zero and the sample is (0, 0, 0, 0)
    // for every source kind; for YUV the zero alpha also zeroes the colour.
    k << "        inside &= (fabs(x) < 1e7f) & (fabs(y) < 1e7f);\n"
      << "        x = select((floatN)(-8.0f), x, inside); y = select((floatN)(-8.0f), y, inside);\n"
      << "        floatN r, g, b, a;\n"
      << "        " << src.fetch << "\n"
      << "        sr += r; sg += g; sb += b; sa += a;\n"
      << "    }\n";
    // The samples are averaged with one multiply per channel: 3 × 2 sampling scales each sum by
    // 0.166666672, and a single sample skips the multiply.
    int n = nx * ny;
    if (n > 1)
        k << "    floatN r = sr * " << 1.0 / n << "f, g = sg * " << 1.0 / n << "f, b = sb * " << 1.0 / n
          << "f, a = sa * " << 1.0 / n << "f;\n";
    else
        k << "    floatN r = sr, g = sg, b = sb, a = sa;\n";
    // The destination's store code completes the kernel body, and the closing brace ends the
    // function.
    k << storeStatements(shape.destination) << "}\n";
    return k.str();
}

}  // namespace kit
