#pragma once
#include <cmath>

namespace kit {

// Small fixed-size vectors and matrices of 32-bit floats, laid out as the graphics platform lays
// them out: a matrix is an array of columns.
struct simd_float2 {
    float x = 0, y = 0;
};

struct simd_float3 {
    float x = 0, y = 0, z = 0;
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
};

// A 3 × 3 matrix held as three columns. A homography in this layout maps a point (x, y) to
// (X / Z, Y / Z) with (X, Y, Z) = columns[0] * x + columns[1] * y + columns[2].
struct simd_float3x3 {
    simd_float3 columns[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // Element at row r, column c.
    float operator()(int r, int c) const { return columns[c][r]; }
    float& operator()(int r, int c) { return columns[c][r]; }

    static simd_float3x3 identity() { return {}; }
    static simd_float3x3 fromColumns(simd_float3 c0, simd_float3 c1, simd_float3 c2) {
        simd_float3x3 m;
        m.columns[0] = c0;
        m.columns[1] = c1;
        m.columns[2] = c2;
        return m;
    }
};

using matrix_float3x3 = simd_float3x3;

inline simd_float3 operator*(const simd_float3x3& m, const simd_float3& v) {
    return {m.columns[0].x * v.x + m.columns[1].x * v.y + m.columns[2].x * v.z,
            m.columns[0].y * v.x + m.columns[1].y * v.y + m.columns[2].y * v.z,
            m.columns[0].z * v.x + m.columns[1].z * v.y + m.columns[2].z * v.z};
}

}  // namespace kit
