// The noise function and the noise settings text.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/profile_curve.h"
#include "ops/noise.h"

namespace {

// The noise written out plainly: float division, floor, and lattice numbers
// taken modulo 2^32 in double (exact for every float).
float refCorner(uint32_t I, uint32_t J, uint32_t K)
{
    // Unsigned arithmetic wraps modulo 2^32, so the corner after lattice number 4294967295 is 0
    // and cells stay joined across that seam.
    uint32_t h = I * 374761393u + J * 668265263u + K * 2147483647u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h = h ^ (h >> 16);
    // The low 16 bits map 0 to -1 and 65535 to 1, so both ends of the range can be reached.
    return float(h & 0xFFFFu) / 32767.5f - 1.0f;
}

uint32_t refLattice(float X)
{
    // The remainder keeps the sign of X, hence the shift below: X = -1.5 floors to -2 and becomes
    // 4294967294, the same bits as -2 in two's complement. X must be finite, since a NaN remainder
    // has no defined conversion to uint32_t.
    double m = std::fmod(std::floor(double(X)), 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return uint32_t(m);
}

// Turns the point about x, then y, then z, scales and shifts it, sums four octaves of interpolated
// corner values, clamps, and applies the curve last. One test compares results with exact
// equality, so even regrouping the float arithmetic here can make it fail. Only finite input is
// allowed, because refLattice needs it.
float refNoise(const NoiseSet& s, vec3 p)
{
    const float rad = 3.14159265358979f / 180.0f;
    float x = p.x, y = p.y, z = p.z;
    if (s.angle.x != 0)
    {
        float c = std::cos(s.angle.x * rad), n = std::sin(s.angle.x * rad);
        // Both new coordinates are computed before either is stored, as each needs the old pair.
        float y2 = y * c - z * n, z2 = y * n + z * c;
        y = y2, z = z2;
    }
    if (s.angle.y != 0)
    {
        float c = std::cos(s.angle.y * rad), n = std::sin(s.angle.y * rad);
        float x2 = x * c + z * n, z2 = z * c - x * n;
        x = x2, z = z2;
    }
    if (s.angle.z != 0)
    {
        float c = std::cos(s.angle.z * rad), n = std::sin(s.angle.z * rad);
        float x2 = x * c - y * n, y2 = x * n + y * c;
        x = x2, y = y2;
    }
    // The floor prevents a division by zero and keeps a negative scale from mirroring the pattern;
    // the largest factor is about 10000.
    const float k = 1.0f / std::max(0.0001f, s.scale);
    float X = x * s.scl.x * k + s.offset.x, Y = y * s.scl.y * k + s.offset.y, Z = z * s.scl.z * k + s.offset.z;
    // The amplitudes 0.55, 0.275, 0.1375 and 0.06875 add up to 1.03125, which bounds the size of
    // the sum.
    float sum = 0, amp = 0.55f;
    for (int o = 0; o < 4; ++o)
    {
        const uint32_t i = refLattice(X), j = refLattice(Y), kk = refLattice(Z);
        const float fx = X - std::floor(X), fy = Y - std::floor(Y), fz = Z - std::floor(Z);
        // The weights are 0 and 1 at the cell faces with zero slope there, so neighbouring cells
        // meet without a crease. A fraction of 0.25 gives 0.0625 * 2.5 = 0.15625.
        const float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy), wz = fz * fz * (3 - 2 * fz);
        float c[2][2][2];
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int d = 0; d < 2; ++d)
                    c[a][b][d] = refCorner(i + uint32_t(a), j + uint32_t(b), kk + uint32_t(d));
        // Eight corners are blended along x into four values, then along y into two, and finally
        // along z into one.
        float yz[2][2];
        for (int b = 0; b < 2; ++b)
            for (int d = 0; d < 2; ++d)
                yz[b][d] = c[0][b][d] + (c[1][b][d] - c[0][b][d]) * wx;
        const float z0 = yz[0][0] + (yz[1][0] - yz[0][0]) * wy;
        const float z1 = yz[0][1] + (yz[1][1] - yz[0][1]) * wy;
        sum += amp * (z0 + (z1 - z0) * wz);
        // The shift keeps the origin from landing on a lattice corner in every octave: X = 0 goes
        // to 17.1 and then to about 51.81.
        X = 2.03f * X + 17.1f;
        Y = 2.03f * Y + 3.7f;
        Z = 2.03f * Z + 9.2f;
        amp *= 0.5f;
    }
    // The bound on the sum times 1.25 is about 1.289, so the clamp does take effect at some
    // points.
    float v = std::min(std::max(1.25f * sum, -1.0f), 1.0f);
    // The curve works on 0..1, so the value is mapped there and back. With fewer than two values
    // there is nothing to interpolate and the value passes unchanged.
    if (s.curve.size() >= 2)
        v = 2 * curveAt(s.curve, 0.5f * v + 0.5f, true) - 1;
    return v;
}

// Starts from the default settings and lets f change them, so a case shows only the fields it is
// about.
NoiseSet with(std::function<void(NoiseSet&)> f)
{
    NoiseSet s;
    f(s);
    return s;
}

TEST(NoiseAt, MatchesThePlainFormulaOverACaseTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        NoiseSet set;
        vec3 p;
        float expect;  // NaN: the plain formula's value
    };
    const NoiseSet unitCells = with([](NoiseSet& s) { s.scale = 1; });
    const Case cases[] = {
        {"origin, first octave on corner (0,0,0)", unitCells, vec3(0, 0, 0), nan},
        {"lattice point", unitCells, vec3(3, -2, 5), nan},
        {"inside a cell", NoiseSet(), vec3(0.31f, -0.77f, 0.05f), nan},
        {"scale 0 is 0.0001", with([](NoiseSet& s) { s.scale = 0; }), vec3(0.0123f, 0.0456f, -0.0789f), nan},
        {"negative scale is 0.0001", with([](NoiseSet& s) { s.scale = -3; }), vec3(0.0123f, 0.0456f, -0.0789f),
         nan},
        {"offset and squeeze", with([](NoiseSet& s) { s.offset = {1.5f, -2, 0.25f}, s.scl = {2, 0.5f, 3}; }),
         vec3(0.4f, 0.1f, -0.9f), nan},
        {"turns about x, y, z", with([](NoiseSet& s) { s.angle = {30, -45, 170}; }), vec3(0.4f, 0.1f, -0.9f), nan},
        {"one-value curve leaves the value", with([](NoiseSet& s) { s.curve = {0.9f}; }), vec3(0.2f, 0.3f, 0.4f),
         nan},
        {"two-value curve remaps", with([](NoiseSet& s) { s.curve = {1, 0}; }), vec3(0.2f, 0.3f, 0.4f), nan},
        {"far point, tiny scale: lattice past the int range",
         with([](NoiseSet& s) { s.scale = 0.0001f; }), vec3(3e29f, -7e28f, 1.5e30f), nan},
        {"lattice past 2^32 after the octave steps", unitCells, vec3(3.1e9f, -5.3e9f, 2.2e9f), nan},
        {"point not finite", NoiseSet(), vec3(nan, 0, 0), 0},
        {"point infinite", NoiseSet(), vec3(0, inf, 0), 0},
        {"setting not finite", with([](NoiseSet& s) { s.scl.z = std::numeric_limits<float>::quiet_NaN(); }), vec3(0.1f, 0.2f, 0.3f), 0},
    };
    for (const Case& c : cases)
    {
        // NaN in the table is a marker, not an expected result. The cases with input that is not
        // finite carry an explicit 0 because refNoise cannot take them.
        const float want = std::isnan(c.expect) ? refNoise(c.set, c.p) : c.expect;
        const float got = noiseAt(c.set, c.p);
        EXPECT_FLOAT_EQ(got, want) << c.name;
        // A NaN result fails this as well, since comparisons with NaN are false.
        EXPECT_TRUE(got >= -1 && got <= 1) << c.name;
    }

    // Scale floor: 0, -3 and 0.0001 are one pattern.
    const vec3 q(0.0123f, 0.0456f, -0.0789f);
    EXPECT_EQ(noiseAt(with([](NoiseSet& s) { s.scale = 0; }), q),
              noiseAt(with([](NoiseSet& s) { s.scale = 0.0001f; }), q));
    // A one-value curve is no curve; a two-value curve remaps, and its
    // mirror image gives the opposite value.
    const vec3 r(0.2f, 0.3f, 0.4f);
    const float plain = noiseAt(NoiseSet(), r);
    EXPECT_EQ(noiseAt(with([](NoiseSet& s) { s.curve = {0.9f}; }), r), plain);
    const float rising = noiseAt(with([](NoiseSet& s) { s.curve = {0, 1}; }), r);
    // The curve {0, 1} is not the identity at this point, so a curve that was ignored would be
    // noticed.
    EXPECT_GT(std::fabs(rising - plain), 1e-3f);
    // Reversing the curve turns a curve value c into 1 - c, and 2(1 - c) - 1 is -(2c - 1).
    EXPECT_NEAR(noiseAt(with([](NoiseSet& s) { s.curve = {1, 0}; }), r), -rising, 1e-6f);
    // A quarter turn about z maps (x, y) to (-y, x).
    EXPECT_NEAR(noiseAt(with([](NoiseSet& s) { s.angle.z = 90; }), vec3(0.3f, 0.7f, 0.1f)),
                noiseAt(NoiseSet(), vec3(-0.7f, 0.3f, 0.1f)), 1e-4f);
}

TEST(NoiseAt, CornerValuesOctaveBoundAndClamp)
{
    // The lattice point (0, 0, 0) hashes to 0: its corner value is -1.
    EXPECT_EQ(refCorner(0, 0, 0), -1.0f);
    // Over many lattice points and cell interiors the value stays in -1..1,
    // reaches the clamp at both ends, and agrees with the plain formula.
    const NoiseSet s = with([](NoiseSet& n) { n.scale = 1; });
    int top = 0, bottom = 0;
    for (int i = 0; i < 40000; ++i)
    {
        // Half steps cover 40 by 40 points in each of 25 layers, with z running from -3 to 9 so
        // that negative floors are covered too.
        const vec3 p(float(i % 40) * 0.5f, float((i / 40) % 40) * 0.5f, float(i / 1600) * 0.5f - 3);
        const float v = noiseAt(s, p);
        ASSERT_TRUE(v >= -1 && v <= 1);
        ASSERT_EQ(v, refNoise(s, p)) << p.x << " " << p.y << " " << p.z;
        top += v == 1;
        bottom += v == -1;
    }
    // The counts show that the sample really hits both limits; without them the range check could
    // pass on values that never come near the clamp.
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, 0);
}

TEST(NoiseAt, SameValuesOnOneAndEightThreads)
{
    const NoiseSet s = with([](NoiseSet& n) { n.angle = {12, 0, -40}, n.curve = {0, 0.3f, 1}; });
    const int n = 200000;
    // Each index is written by one thread, so the vector needs no lock. Chunks of 97 are handed
    // out as threads become free, so which thread computes a point can vary between runs while the
    // values must match exactly.
    auto run = [&](int threads) {
        std::vector<float> v(n);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 97)
        for (int i = 0; i < n; ++i)
            v[size_t(i)] = noiseAt(s, vec3(std::sin(float(i)) * 3, std::cos(float(i) * 0.7f) * 3, float(i) * 1e-4f));
        return v;
    };
    EXPECT_EQ(run(1), run(8));
}

TEST(NoiseText, WritesTheLinesExactly)
{
    NoiseSet s;
    s.mode = 0;
    s.scale = 0.25f;
    s.strength = -0.0125f;
    s.colorblend = 0.5f;
    s.col0 = {1, 0.50196f, 0};
    s.offset = {1, -2, 3.5f};
    s.angle = {0, 90, -180};
    s.scl = {1, 2, 0.05f};
    s.curve = {0, 0.25f, 1};
    // Colours are written with fewer digits than the other numbers, so 0.50196 appears as 0.502.
    // The col1 line shows the default, as it is not set above.
    EXPECT_EQ(noiseToText(s),
              "daskolin noise 1\n"
              "mode 0\n"
              "scale 0.25\n"
              "strength -0.0125\n"
              "colorblend 0.5\n"
              "col0 1 0.502 0\n"
              "col1 0.95 0.95 0.95\n"
              "offset 1 -2 3.5\n"
              "angle 0 90 -180\n"
              "scl 1 2 0.05\n"
              "curve 0 0.25 1\n");
    // An empty curve has no line at all, and the text still ends with a line feed.
    s.curve.clear();
    const std::string text = noiseToText(s);
    EXPECT_EQ(text.find("curve"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(NoiseText, ReaderRules)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::function<void(const NoiseSet&)> check;
    };
    const NoiseSet d;
    const Case cases[] = {
        {"another version after the mark", "daskolin noise 7\nscale 0.5\n",
         [](const NoiseSet& s) { EXPECT_EQ(s.scale, 0.5f); }},
        {"carriage returns and a last line without a line feed", "daskolin noise 1\r\nstrength 0.1\r\nmode 0",
         [](const NoiseSet& s) {
             EXPECT_EQ(s.strength, 0.1f);
             EXPECT_EQ(s.mode, 0);
         }},
        {"mode 5 is 1", "daskolin noise 1\nmode 5\n", [](const NoiseSet& s) { EXPECT_EQ(s.mode, 1); }},
        {"mode -2 is 0", "daskolin noise 1\nmode -2\n", [](const NoiseSet& s) { EXPECT_EQ(s.mode, 0); }},
        {"a huge mode is 1", "daskolin noise 1\nmode 99999999999999999999\n",
         [](const NoiseSet& s) { EXPECT_EQ(s.mode, 1); }},
        {"curve values clamped", "daskolin noise 1\ncurve -0.5 0.25 1.7\n",
         [](const NoiseSet& s) { EXPECT_EQ(s.curve, (std::vector<float>{0, 0.25f, 1})); }},
        {"no curve line: empty curve", "daskolin noise 1\nscale 1\n",
         [](const NoiseSet& s) { EXPECT_TRUE(s.curve.empty()); }},
        {"scale without a number keeps the default", "daskolin noise 1\nscale\nscale x\n",
         [d](const NoiseSet& s) { EXPECT_EQ(s.scale, d.scale); }},
        {"partial read keeps what it got", "daskolin noise 1\ncol0 0.7\nangle 5 6\n",
         [d](const NoiseSet& s) {
             // Components the line does not reach take the defaults, so one number changes only x.
             EXPECT_EQ(s.col0, vec3(0.7f, d.col0.y, d.col0.z));
             EXPECT_EQ(s.angle, vec3(5, 6, 0));
         }},
        {"numbers that are not finite are passed over",
         "daskolin noise 1\nscale nan\nstrength inf\nscl 2 nan 3\ncurve 0.5 nan 1\n",
         [d](const NoiseSet& s) {
             EXPECT_EQ(s.scale, d.scale);
             EXPECT_EQ(s.strength, d.strength);
             // The bad number still uses up its place: y keeps its default 1 and the 3 goes to z.
             EXPECT_EQ(s.scl, vec3(2, 1, 3));
             // In a curve the bad number is dropped instead, leaving two values rather than three.
             EXPECT_EQ(s.curve, (std::vector<float>{0.5f, 1}));
         }},
        {"other keys, comments and blank lines", "daskolin noise 1\n\n# scale 9\ncolour 1 2 3\ncol1 0.2 0.3 0.4\n",
         [d](const NoiseSet& s) {
             EXPECT_EQ(s.scale, d.scale);
             EXPECT_EQ(s.col1, vec3(0.2f, 0.3f, 0.4f));
         }},
        {"nothing else is clamped", "daskolin noise 1\nscale -2\ncol0 3 0 0\nangle 400 0 0\n",
         [](const NoiseSet& s) {
             EXPECT_EQ(s.scale, -2.0f);
             EXPECT_EQ(s.col0.x, 3.0f);
             EXPECT_EQ(s.angle.x, 400.0f);
         }},
    };
    for (const Case& c : cases)
    {
        // The checks run inside lambdas that do not know their case, so the trace adds the name to
        // their failure messages.
        SCOPED_TRACE(c.name);
        NoiseSet s;
        // The settings start out different from the defaults, so the cases also prove that a
        // successful read resets whatever the text does not set. Leftovers such as scale 7 or this
        // curve would fail the checks.
        s.curve = {0.1f, 0.2f};
        s.scale = 7;
        std::string err;
        ASSERT_TRUE(noiseFromText(c.text, s, err));
        c.check(s);
    }

    // Without the mark: false, the message, the settings untouched.
    NoiseSet s;
    // Values other than the defaults show that a failed read neither resets nor partly fills the
    // settings, even though a scale line follows the wrong mark.
    s.scale = 3;
    s.curve = {0.5f};
    std::string err;
    EXPECT_FALSE(noiseFromText("daskolin nois\nscale 1\n", s, err));
    EXPECT_EQ(err, "this is not a file of Daskolin noise settings");
    EXPECT_EQ(s.scale, 3.0f);
    EXPECT_EQ(s.curve.size(), 1u);
}

TEST(NoiseText, RoundTripKeepsThePrintedPrecision)
{
    NoiseSet s;
    s.mode = 0;
    // The values have more digits than the text holds, so the first trip must round them; 1e-7
    // below also covers a very small number.
    s.scale = 0.123456789f;
    s.strength = -0.0987654321f;
    s.colorblend = -0.333333333f;
    s.col0 = {0.123456f, 0.654321f, 0.999999f};
    s.col1 = {0.000123456f, 1, 0.5f};
    s.offset = {-9.87654321f, 1.23456789f, 1e-7f};
    s.angle = {179.999999f, -33.3333333f, 0};
    s.scl = {19.1234567f, 0.05f, 1};
    s.curve = {0, 0.12345f, 0.987654f, 1};
    NoiseSet r;
    std::string err;
    ASSERT_TRUE(noiseFromText(noiseToText(s), r, err));
    EXPECT_EQ(r.mode, 0);
    auto near = [](float a, float b, int digits) {
        // Half a unit in the last printed digit, taken relative to b. For 0.123456 and 4 digits
        // the tolerance is about 0.0000617, and the printed 0.1235 is off by 0.000044. The tiny
        // addend keeps it above zero when b is 0, and the factor below leaves room for float
        // rounding.
        const float tol = std::fabs(b) * std::pow(10.0f, float(1 - digits)) * 0.5f + 1e-30f;
        EXPECT_NEAR(a, b, tol * 1.0001f);
    };
    near(r.scale, s.scale, 6);
    near(r.strength, s.strength, 6);
    near(r.colorblend, s.colorblend, 6);
    for (int k = 0; k < 3; ++k)
    {
        near(r.col0[k], s.col0[k], 4);
        near(r.col1[k], s.col1[k], 4);
        near(r.offset[k], s.offset[k], 6);
        near(r.angle[k], s.angle[k], 6);
        near(r.scl[k], s.scl[k], 6);
    }
    // This has to stop the test on a mismatch, because the loop indexes both curves by the size of
    // one.
    ASSERT_EQ(r.curve.size(), s.curve.size());
    for (size_t i = 0; i < s.curve.size(); ++i)
        near(r.curve[i], s.curve[i], 4);
    // A second trip changes nothing.
    EXPECT_EQ(noiseToText(r), noiseToText(s));
}

}  // namespace
