// The brush falloff, the stroke's random generator and the weight of one
// candidate point of a dab: copy share, automatic masks, alpha, cavity and
// the point's mask.
#include <algorithm>
#include <cmath>

#include "sculpt/brush_params.h"
#include "sculpt/stroke.h"

namespace {

inline float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
inline float fract(float x) { return x - std::floor(x); }

}  // namespace

// Takes the distance from the dab centre in radii. The focal shift bends the distance first, then
// the curve or the hardness profile shapes it, and pen pressure blends last.
float Stroke::falloff(float d) const
{
    const float phi = brush.focal;
    // Written as a negation so that a NaN distance, for example from a zero radius, also gives no
    // weight.
    if (!(d < 1))
        return 0;
    if (phi != 0 && d > 0)
    {
        // A positive focal value pushes points outward on the curve and so narrows the brush,
        // while a negative one widens it. With d = 0.5, a focal of 1 gives about 0.86 and -1 gives
        // about 0.04.
        d = std::pow(d, std::exp(-1.5f * std::min(std::max(phi, -1.0f), 1.0f)));
        // A small exponent can round a distance just below 1 up to exactly 1, so the rim is tested
        // again.
        if (!(d < 1))
            return 0;
    }
    const float t = std::max(d, 0.0f);
    const bool snake = brush.kind == kBrushSnakeHook;
    float base;
    if (brush.falloff.size() >= 2)
        base = clamp01(curveAt(brush.falloff, t, brush.accuratecurve != 0));
    else
    {
        const float h = brush.hardness;
        if (h < 0 && !snake)
        {
            float u = 1 - t * t;
            base = u * u;
        }
        else
        {
            // c is the radius of the full-strength plateau. The 0.95 cap keeps the division by 1 -
            // c well away from zero. With c = 0.5 and t = 0.75, u is 0.5 and the weight is 0.5625.
            float c = h < 0 ? 0.45f : std::min(h, 0.95f);
            if (snake)
                c = std::max(c, 0.45f);
            float u = (t - c) / (1 - c);
            if (u < 0)
                base = 1;
            else
            {
                float m = std::min(u, 1.0f);
                float k = 1 - m * m;
                base = k * k;
            }
        }
        // Snake Hook loses up to 4.5 percent outside the core. The dip grows from t = 0.2 and is
        // complete at 0.45, and it also applies to a custom curve.
        if (snake && t > 0.2f)
        {
            float e = std::min((t - 0.2f) * 4, 1.0f);
            base *= 1 - 0.045f * e * e;
        }
    }
    if (!brush.curvebypen)
        return base;
    // Zero pen response yields the profile z and full response yields base. With the defaults, t =
    // 0.5, base 0.5625 and pressure 0.5 give 0.53125.
    const float z = brush.zerocurve.size() >= 2 ? curveAt(brush.zerocurve, t, brush.accuratecurve != 0) : 1 - t;
    const float k = brush.pencurve.size() >= 2 ? curveAt(brush.pencurve, pressure, true) : clamp01(pressure);
    return clamp01(z + (base - z) * k);
}

// A xorshift step that advances the shared seed, so the same seed replays the same sequence. A
// seed of zero stays zero and returns 0 each time.
float Stroke::rnd()
{
    uint32_t u = seed;
    u ^= u << 13;
    u ^= u >> 17;
    u ^= u << 5;
    seed = u;
    // The low 24 bits fit a float exactly, so the result cannot round up to 1.
    return float(u & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// The steps multiply the share a down, and the dab value comes last. A false return means the
// point is skipped, but out may already be partly written and the copy shares already advanced, so
// call this once per point and copy for each dab.
bool Stroke::pointWeight(const DabInputs& in, int p, PointWeight& out)
{
    const Mesh& m = *mesh;
    const vec3 x = m.positions[size_t(p)];
    const float r = in.radius;
    const vec3 c = in.center;
    const int kind = brush.kind;

    // 1. Copy-overlap share.
    float a;
    if (in.mirrorAccumulate)
    {
        float d = length(x - c) / r;
        float f = d < 1 ? falloff(d) : 0;
        if (!(f > 0))
            return false;
        // The slot is taken only after the falloff test, so points outside this copy are not
        // recorded in the step here.
        int slot = touch(p);
        const size_t stride = size_t(shareStride);
        // Rows are added as slots appear. Existing totals survive the resize and new rows start at
        // zero.
        if (copyShares.size() < (size_t(slot) + 1) * stride)
            copyShares.resize((size_t(slot) + 1) * stride, 0);
        float* row = copyShares.data() + size_t(slot) * stride;
        float mo = 0;
        for (size_t k = 0; k < stride; ++k)
            if (int(k) != in.copy.index)
                mo = std::max(mo, row[k]);
        float e = row[in.copy.index];
        row[in.copy.index] = e + f;
        // Only the growth of the largest copy total counts, divided by f because the falloff is
        // multiplied in again later. If another copy stands at 0.5, this one at 0.3 and f is 0.4,
        // the share is 0.5 and the point gains 0.2.
        a = (std::max(mo, e + f) - std::max(mo, e)) / f;
    }
    else
    {
        const float b = copiesOverlap ? copyWeight : 1;
        if (in.otherCenters.empty() || planarCut || kind == kBrushMorvBuildup || kind == kBrushCrease ||
            kind == kBrushLayer || kind == kBrushChisel || kind == kBrushMorph || kind == kBrushSmooth)
        {
            a = b;
            if (kind == kBrushSmooth && !in.smoothAllCopies)
            {
                // Each point is smoothed by its nearest copy only.
                const float own = length2(x - c);
                for (size_t k = 0; k < in.otherCenters.size(); ++k)
                {
                    float o = length2(x - in.otherCenters[k]);
                    // A tie goes to the lower copy index, so a point equally far from two copies
                    // is neither smoothed twice nor skipped by both.
                    if (o < own || (o == own && in.otherCopies[k] < in.copy.index))
                        return false;
                }
            }
        }
        else
        {
            float d0 = length(x - c) / r;
            float f0 = d0 < 1 ? falloff(d0) : 0;
            float S = f0, M = f0;
            for (size_t k = 0; k < in.otherCenters.size(); ++k)
            {
                float dk = length(x - in.otherCenters[k]) / r;
                if (!(dk < 1))
                    continue;
                float fk = falloff(dk);
                if (copiesOverlap && size_t(in.otherCopies[k]) < copyPairs.size())
                    fk *= copyPairs[size_t(in.otherCopies[k])];
                S += fk;
                M = std::max(M, fk);
            }
            // Sharing by M / S makes the overlapping copies add up to the strongest one. Falloffs
            // 0.6 and 0.2 give each copy a share of 0.75, and the weighted sum is 0.6 again. A
            // vanishing sum falls back to b instead of dividing by zero.
            a = S > 1e-9f ? M / S * b : b;
        }
    }

    // 2. Backface masking.
    const vec3 np = m.normals[size_t(p)];
    if (brush.backface && !in.morphOn && in.surfaceKind)
    {
        float v = dot(np, in.viewDir);
        // The facing value runs from -1 to 1 and is moved to 0 to 1 for the curve. The amount
        // fades the curve's effect, while without a curve the limit is a hard cut.
        if (brush.backfacecurve.size() >= 2)
            a *= 1 - (1 - curveAt(brush.backfacecurve, 0.5f + 0.5f * v, false)) * in.backfaceAmount;
        else if (v < in.backfaceLimit)
            a = 0;
    }
    if (!(a > 0))
        return false;

    // 3. Smooth: too few neighbours.
    if (kind == kBrushSmooth && brush.minconnectedpoints > 1 &&
        int(m.neighbours(p).size()) < brush.minconnectedpoints)
        return false;

    // 4. Depth mask.
    if (brush.depthmask)
    {
        float e = dot(x - in.depthOrigin, in.depthNormal) / r;
        float L = e < 0 ? -brush.innerdepth : brush.outerdepth;
        // A limit of 1e-4 or less closes that side of the plane entirely, which also keeps the
        // division below from blowing up.
        if (!(L > 1e-4f) || !(std::fabs(e) / L < 1))
            return false;
        if (brush.depthcurve.size() >= 2)
            a *= curveAt(brush.depthcurve, std::fabs(e) / L, false);
    }

    // 5. Colour mask.
    if (brush.colormask && kind != kBrushPaint)
    {
        vec3 col = m.colors[size_t(p)];
        float l = clamp01(0.299f * col.x + 0.587f * col.y + 0.114f * col.z);
        float k = clamp01(brush.colormaskintensity);
        // Without a curve dark colours are held back and white is untouched. Luminance 0.25 at
        // intensity 0.5 scales the share by 0.625.
        float g = brush.colormaskcurve.size() >= 2 ? curveAt(brush.colormaskcurve, l, false) : 1 - l;
        a *= 1 - g * k;
    }

    // 6. Directional mask.
    if (brush.directionalmask && in.hasStrokeDir)
    {
        // The dab centre maps to 0.5. The default ramp rises from 0 at a quarter radius behind the
        // centre to 1 at a quarter radius ahead, and pressure can lift the masked part back up.
        float t = dot(x - c, in.strokeDir) / r * 0.5f + 0.5f;
        float g;
        if (brush.directionalcurve.size() >= 2)
            g = curveAt(brush.directionalcurve, clamp01(t), false);
        else
            g = t < 0 ? 0 : clamp01(4 * (std::min(t, 1.0f) - 0.5f) + 0.5f);
        float q = clamp01(pressure * brush.directionalbypressure);
        a *= g + (1 - g) * q;
    }

    // 7. Topological fade.
    if (brush.topological && brush.topologicalsmooth > 0 && size_t(p) < reachDist.size())
        a *= clamp01((reachLimit - reachDist[size_t(p)]) / (brush.topologicalsmooth * r));

    // 8. Preserve edge.
    if (in.preserveEdges)
        a *= 1 - std::min(std::fabs(cavityAt(m, p)) * 8, 1.0f) * clamp01(brush.preserveedge);

    // 9. Usable.
    if ((anyHidden || onlyGroup >= 0) && !usable(p))
        return false;

    // 10. Reach gate.
    if (in.reachGate && (size_t(p) >= reachMark.size() || reachMark[size_t(p)] != reachStamp))
        return false;

    // 11. Paint colour.
    out.color = dabColorOn ? dabColor : brush.color;

    // 12. Dab value.
    float v;
    if (!in.hasPicture)
        v = falloff(length(x - c) / r);
    else
    {
        vec3 e = x - c - in.alphaOffset;
        float eu = dot(e, in.alphaU) / r, ev = dot(e, in.alphaV) / r;
        float X = in.alphaSin * eu - in.alphaCos * ev;
        float Y = in.alphaCos * eu + in.alphaSin * ev;
        // Dividing Y by the aspect stretches the picture along that axis, so the bounds test below
        // follows the stretched shape.
        if (dabAspect != 1)
            Y /= dabAspect;
        // Tiling folds coordinates back into the square, so points outside it must stay untouched
        // for the later bounds test to reject them. With two tiles, X = 0.25 becomes -0.5.
        if (brush.alphatile > 1 && std::fabs(X) <= 1 && std::fabs(Y) <= 1)
        {
            float n = float(brush.alphatile);
            X = 2 * fract((X + 1) * 0.5f * n) - 1;
            Y = 2 * fract((Y + 1) * 0.5f * n) - 1;
        }
        if (in.alpha)
        {
            if (in.rollOn)
            {
                // The picture repeats along the path every 2 * r * rollDistance. The floor of 0.05
                // avoids dividing by zero.
                float phi = (dot(e, in.rollAlong) + pathLength) / (2 * r * std::max(0.05f, brush.rollDistance));
                v = in.alpha->alphaAt(dot(e, in.rollAcross) / r, 2 * fract(phi) - 1) * falloff(length(e) / r);
            }
            else
                v = in.alpha->alphaAt(X, Y);
            if (in.texture)
            {
                out.color = in.texture->colorAt(X, Y);
                v *= in.texture->alphaAt(X, Y);
            }
        }
        else
        {
            // Without an alpha the texture is used unconditionally, so hasPicture requires at
            // least one of the two.
            v = in.texture->alphaAt(X, Y);
            out.color = in.texture->colorAt(X, Y);
        }
        bool mid = false;
        if (brush.alphaMid > 0 && in.surfaceKind && kind != kBrushSmooth)
        {
            float mu = brush.alphaMid;
            // Values below the midpoint turn negative, and dividing by the larger side keeps input
            // from 0 to 1 within -1 to 1. With mu = 0.5, 0.25 becomes -0.5. The mid flag lets such
            // negative values pass the test further down.
            v = (v - mu) / std::max(1 - mu, mu);
            mid = true;
        }
        if (std::fabs(X) > 1 || std::fabs(Y) > 1)
            return false;
        // Fades toward the picture's edge from about the aperture outward. The 1.001 keeps the
        // divisor above zero. With tiling X is local to the tile, so each tile fades.
        if (brush.horizontalaperture < 1)
            v *= clamp01((1 - std::fabs(X)) / (1.001f - std::max(brush.horizontalaperture, 0.0f)));
        if (brush.verticalaperture < 1)
            v *= clamp01((1 - std::fabs(Y)) / (1.001f - std::max(brush.verticalaperture, 0.0f)));
        if (v == 0 || (v < 0 && !mid))
            return false;
    }

    // 13-14. Weights.
    out.share = a;
    float w0 = v * a;
    if (brush.cavityMask)
    {
        float& cf = cavity[size_t(p)];
        // A negative entry means not yet computed. The result is stored through the reference, so
        // later dabs reuse it rather than measuring the changed surface.
        if (cf < 0)
        {
            float k = clamp01(cavityWide(m, p) * 10 * brush.cavityIntensity);
            cf = brush.cavitycurve.size() >= 2 ? 1 - curveAt(brush.cavitycurve, k, false) : 1 - k * k * (3 - 2 * k);
        }
        w0 *= cf;
    }
    out.plain = w0;
    // plain leaves out the point's mask and w includes it. A fully masked point therefore still
    // returns true, with w equal to zero.
    out.w = w0 * (1 - m.mask[size_t(p)]);
    return true;
}
