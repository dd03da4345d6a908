// Refinement of the blocky silhouette surface: quad points on the solid,
// point placement on sharp corners and edges, smoothing, crease growth, the
// pull towards feature lines, and the choice of diagonals and splits.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ops/silhouette_solid.h"

namespace ops {

namespace {

// Turns the blocky quad surface of the grid cells into one that follows the silhouette solid,
// keeping its creases and corners. silhouetteRefine drives the steps: silhouetteQuadPoints finds a
// surface point and normal per quad, silhouettePlace fits each vertex to those around it, then
// come smoothing, crease growth, the pull towards feature lines and the choice of diagonals.
// Positions and feature flags are carried from step to step, and the parallel vertex passes read
// one copy and write another, so vertex order does not matter. The mesh needs its adjacency ready
// and quads throughout, since splitting comes last.
constexpr float kPi = 3.14159265358979f;

// Rises from 0 to 1 with flat ends; the argument has to lie within 0 to 1 already.
inline float smoothStep(float x) { return x * x * (3 - 2 * x); }

// y moved onto the surface with up to k steps along the solid's normal.
vec3 project(const SilhouetteSolid& s, vec3 y, int k)
{
    const float h = s.grid.size;
    for (int i = 0; i < k; ++i)
    {
        vec3 n;
        const float v = silhouetteSdf(s, y, &n, nullptr);
        if (std::fabs(v) < 1e-5f * h)
            break;
        // One step is exact on a flat surface. A step is held to h, and the result may still be
        // off the surface after k steps, which is why callers check how far the point has moved.
        y -= std::clamp(v, -h, h) * n;
    }
    return y;
}

// The angles between the solid's normals on either side of x along w, at
// 0.3 h (alpha) and 0.6 h (beta); alpha is pi when the first pair's dot
// product falls below -1.
void anglesAcross(const SilhouetteSolid& s, vec3 x, vec3 w, float& alpha, float& beta)
{
    // The two spans tell a crease from a bend: across a crease between flat sides both angles
    // agree, while on a round surface the angle grows with the span. On a cylinder of radius 2 h
    // they are about 0.30 and 0.58. w must have unit length for the offsets to hold.
    const float h = s.grid.size;
    vec3 np, nm, mp, mm;
    silhouetteSdf(s, x + 0.3f * h * w, &np, nullptr);
    silhouetteSdf(s, x - 0.3f * h * w, &nm, nullptr);
    silhouetteSdf(s, x + 0.6f * h * w, &mp, nullptr);
    silhouetteSdf(s, x - 0.6f * h * w, &mm, nullptr);
    const float c = dot(np, nm);
    // Rounding can push the product of opposite unit normals just below -1, where acos has no
    // value. With beta = 0 the callers' comparison of alpha with 0.75 beta cannot reject the
    // point.
    if (c < -1)
    {
        alpha = kPi;
        beta = 0;
        return;
    }
    alpha = std::acos(std::min(c, 1.0f));
    beta = std::acos(std::clamp(dot(mp, mm), -1.0f, 1.0f));
}

// Solves the k x k (1..3) system G x = b; false when det G < minDet.
bool solveGram(const double G[3][3], const double b[3], int k, double minDet, double x[3])
{
    if (k == 1)
    {
        if (G[0][0] < minDet)
            return false;
        x[0] = b[0] / G[0][0];
        return true;
    }
    if (k == 2)
    {
        // For two unit normals the determinant is the squared sine of their angle, so the limit
        // 0.003 used by the callers refuses surfaces within about 3 degrees of parallel, where the
        // solution would fly far away. x is left unset then.
        const double det = G[0][0] * G[1][1] - G[0][1] * G[1][0];
        if (det < minDet)
            return false;
        x[0] = (b[0] * G[1][1] - b[1] * G[0][1]) / det;
        x[1] = (b[1] * G[0][0] - b[0] * G[1][0]) / det;
        return true;
    }
    auto det3 = [](const double M[3][3]) {
        return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
               M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    };
    const double det = det3(G);
    if (det < minDet)
        return false;
    for (int c = 0; c < 3; ++c)
    {
        double M[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                M[i][j] = j == c ? b[i] : G[i][j];
        // Cramer's rule: M is G with column c replaced by the right side.
        x[c] = det3(M) / det;
    }
    return true;
}

// Newton projection of x onto the intersection of the outline surfaces of
// the k listed axes: each step the least-norm correction along their
// normals. False when their Gram determinant falls below 0.003 or the values
// are not all below 1e-4 h within `iterations` steps.
bool snapToAxes(const SilhouetteSolid& s, vec3& x, const int* axes, int k, int iterations)
{
    const float h = s.grid.size;
    vec3 y = x;
    // The test comes before the step count, so the point after the last allowed step is still
    // checked. x is written on success alone, which lets callers carry on with their starting
    // point after a failure.
    for (int it = 0;; ++it)
    {
        float v[3];
        vec3 n[3];
        silhouetteAxes(s, y, v, n);
        bool done = true;
        for (int i = 0; i < k; ++i)
            done = done && std::fabs(v[axes[i]]) < 1e-4f * h;
        if (done)
        {
            x = y;
            return true;
        }
        if (it == iterations)
            return false;
        double G[3][3], b[3], lam[3];
        for (int i = 0; i < k; ++i)
        {
            b[i] = v[axes[i]];
            // Solving G lam = v and stepping by -lam along the normals clears the linear part of
            // each value at once. For perpendicular unit normals G is the identity and each
            // surface simply gets its own step -v n.
            for (int j = 0; j < k; ++j)
                G[i][j] = double(dot(n[axes[i]], n[axes[j]]));
        }
        if (!solveGram(G, b, k, 0.003, lam))
            return false;
        for (int i = 0; i < k; ++i)
            y -= float(lam[i]) * n[axes[i]];
    }
}

// Whether the crease or seam point x holds on the solid: on a sharp part
// within `within` h of the surface; in a rounded part of radius at most
// 0.6 h, projected onto it by at most 0.25 h. `out` receives the point.
bool holdsOnSurface(const SilhouetteSolid& s, vec3 x, float within, vec3& out)
{
    const float h = s.grid.size;
    float rho;
    const float v = silhouetteSdf(s, x, nullptr, &rho);
    if (rho <= 0)
    {
        if (!(std::fabs(v) < within * h))
            return false;
        out = x;
        return true;
    }
    if (rho > 0.6f * h)
        return false;
    // The projection may stop short or wander off, so a point that had to travel more than a
    // quarter cell is refused.
    const vec3 y = project(s, x, 4);
    if (length(y - x) > 0.25f * h)
        return false;
    out = y;
    return true;
}

// The Newton point of the seam of the outline surfaces of axes a and b
// started at P, checked on the solid: false where the solid is round there or
// the point would not hold on the surface.
bool seamPoint(const SilhouetteSolid& s, vec3 P, int a, int b, vec3& out)
{
    const int axes[2] = {a, b};
    vec3 x = P;
    if (!snapToAxes(s, x, axes, 2, 10))
        return false;
    // Lying on both outline surfaces does not prove that the point is on the solid's surface, so
    // the solid's own value is asked, with a tighter tolerance than creasePoint uses.
    return holdsOnSurface(s, x, 0.02f, out);
}

// Eigenvalues (descending) and unit eigenvectors (rows of E) of the
// symmetric A by cyclic Jacobi rotations.
void eigenSym(double A[3][3], double lam[3], double E[3][3])
{
    // V collects the rotations, and its columns become the eigenvectors. A is overwritten and ends
    // nearly diagonal, so callers must not need it afterwards.
    double V[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 12; ++sweep)
    {
        const double off = std::fabs(A[0][1]) + std::fabs(A[0][2]) + std::fabs(A[1][2]);
        const double diag = std::fabs(A[0][0]) + std::fabs(A[1][1]) + std::fabs(A[2][2]);
        // The tiny addend lets a zero matrix pass the test at once, where 0 < 0 would be false.
        if (off < 1e-14 * (diag + 1e-300))
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q)
            {
                if (A[p][q] == 0)
                    continue;
                // t is the tangent of the smaller rotation angle that zeroes A[p][q]. For the
                // block 2, 1, 1, 2 theta is 0 and t is 1, a turn of 45 degrees that leaves 1 and 3
                // on the diagonal.
                const double theta = (A[q][q] - A[p][p]) / (2 * A[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                for (int k = 0; k < 3; ++k)
                {
                    const double akp = A[k][p], akq = A[k][q];
                    A[k][p] = c * akp - sn * akq;
                    A[k][q] = sn * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const double apk = A[p][k], aqk = A[q][k];
                    A[p][k] = c * apk - sn * aqk;
                    A[q][k] = sn * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k)
                {
                    const double vkp = V[k][p], vkq = V[k][q];
                    V[k][p] = c * vkp - sn * vkq;
                    V[k][q] = sn * vkp + c * vkq;
                }
            }
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return A[a][a] > A[b][b]; });
    for (int i = 0; i < 3; ++i)
    {
        lam[i] = A[order[i]][order[i]];
        for (int k = 0; k < 3; ++k)
            E[i][k] = V[k][order[i]];
    }
}

inline double dotd(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Quality of a triangle: twice its area over its longest side squared.
float quality(vec3 A, vec3 B, vec3 C)
{
    const float l = std::max({length2(B - A), length2(C - B), length2(A - C)});
    // Equals the height over the longest side divided by that side: about 0.87 for an equilateral
    // triangle, and 0 when the corners coincide.
    return l > 0 ? length(cross(B - A, C - A)) / l : 0.0f;
}

// Whether the split of (a, b, c, d) along a-c gives a sliver or folds over.
bool badSplit(vec3 a, vec3 b, vec3 c, vec3 d)
{
    if (quality(a, b, c) < 0.05f || quality(a, c, d) < 0.05f)
        return true;
    const vec3 n1 = cross(b - a, c - a), n2 = cross(c - a, d - a);
    // The halves count as folded when their normals are more than about 134 degrees apart.
    return dot(n1, n2) < -0.7f * length(n1) * length(n2);
}

// A placed point: its position and, for a feature, its slack and angle.
struct Placed
{
    vec3 at;
    bool feature = false;
    float slack = 0;
    float angle = 0;
};

// Fits a point to the planes of the quads around vertex i by least squares, in the eigenvectors of
// the summed normal products. One strong eigenvalue means flat, two an edge, three a corner. A
// feature has to fall in the cell-sized box around the blocky vertex and pass the angle and
// distance tests, otherwise the vertex goes to the mean of the quad points, projected. A vertex
// without faces stays put.
Placed place(const SilhouetteSolid& s, const Mesh& m, int i, const std::vector<vec3>& qp, const std::vector<vec3>& qn)
{
    const float h = s.grid.size, r = s.radius;
    Placed out;
    const vec3 b = m.positions[size_t(i)];
    const IdxSpan around = m.facesOf(i);
    out.at = b;
    if (around.empty())
        return out;
    vec3 c(0, 0, 0);
    for (size_t k = 0; k < around.size(); ++k)
        c += qp[size_t(around[k])];
    // Distances are taken from the mean of the quad points, so the solution is an offset from c
    // and directions that the normals leave open stay at the mean.
    c = c / float(around.size());
    double A[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, g[3] = {0, 0, 0};
    for (size_t k = 0; k < around.size(); ++k)
    {
        const vec3 n = qn[size_t(around[k])], sc = qp[size_t(around[k])] - c;
        const double nd[3] = {n.x, n.y, n.z};
        const double w = double(n.x) * sc.x + double(n.y) * sc.y + double(n.z) * sc.z;
        for (int p = 0; p < 3; ++p)
        {
            g[p] += nd[p] * w;
            for (int q = 0; q < 3; ++q)
                A[p][q] += nd[p] * nd[q];
        }
    }
    // The point that is no feature: c on the surface, unless that is far.
    auto surface = [&]() {
        const vec3 y = project(s, c, 8);
        out.at = length(y - c) > 3 * h ? c : y;
        out.feature = false;
        return out;
    };
    double lam[3], E[3][3];
    eigenSym(A, lam, E);
    // The normals are practically parallel here, so there is no second plane to meet. Two quads
    // facing x and two facing y give 2, 2, 0 instead and go on as an edge along z.
    if (lam[0] <= 1e-9 || lam[1] <= 0.002 * lam[0])
        return surface();
    const double cd[3] = {c.x, c.y, c.z}, bd[3] = {b.x, b.y, b.z};
    double x2[3];
    const double k0 = dotd(E[0], g) / lam[0], k1 = dotd(E[1], g) / lam[1];
    for (int a = 0; a < 3; ++a)
        x2[a] = cd[a] + k0 * E[0][a] + k1 * E[1][a];
    auto inBox = [&](const double x[3]) {
        for (int a = 0; a < 3; ++a)
        {
            const double o = x[a] - bd[a];
            // The box is half open and shifted slightly, so a point on the border between two
            // vertices' boxes belongs to one of them: an offset of 0.5 h is refused here and
            // appears as -0.5 h, accepted, at the next vertex.
            if (!(o >= -0.5001 * h && o < 0.4999 * h))
                return false;
        }
        return true;
    };
    double x[3];
    bool have = false;
    if (lam[2] > 0.03 * lam[0])
    {
        const double k2 = dotd(E[2], g) / lam[2];
        for (int a = 0; a < 3; ++a)
            x[a] = x2[a] + k2 * E[2][a];
        if (inBox(x))
        {
            // A corner has no freedom to slide, and the huge slack makes it win over an edge point
            // in keepStrongerFeatures.
            out.slack = 1e30f;
            have = true;
        }
    }
    else
    {
        // Clips the edge line x2 + t E[2] to the box, axis by axis, and takes the middle of what
        // remains. An edge along z through the box runs from face to face, so its slack is h; an
        // edge that just nicks a box corner gets little and yields to its neighbours.
        double t0 = -1e300, t1 = 1e300;
        bool ok = true;
        for (int a = 0; a < 3 && ok; ++a)
        {
            const double lo = bd[a] - 0.5 * h, hi = bd[a] + 0.5 * h;
            // A line parallel to this pair of box faces has no crossing to divide for; it either
            // lies between them or misses the box.
            if (std::fabs(E[2][a]) < 1e-7)
            {
                ok = x2[a] >= lo - 1e-4 * h && x2[a] <= hi + 1e-4 * h;
                continue;
            }
            double ta = (lo - x2[a]) / E[2][a], tb = (hi - x2[a]) / E[2][a];
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        if (ok && t1 - t0 > 0.001 * h)
        {
            out.slack = float(t1 - t0);
            const double t = 0.5 * (t0 + t1);
            for (int a = 0; a < 3; ++a)
                x[a] = x2[a] + t * E[2][a];
            have = inBox(x);
        }
    }
    if (!have)
        return surface();
    vec3 X = vec3(float(x[0]), float(x[1]), float(x[2]));
    const vec3 e1 = vec3(float(E[1][0]), float(E[1][1]), float(E[1][2]));
    float alpha, beta;
    anglesAcross(s, X, e1, alpha, beta);
    // Below 0.07, about 4 degrees, the place is flat. Up to 0.35, about 20 degrees, the angle must
    // also not grow with the span, or it is curvature and not a crease. For the values 0.30 and
    // 0.58 of a cylinder, 0.30 < 0.44 rejects it.
    if (alpha < 0.07f || (alpha < 0.35f && alpha < 0.75f * beta))
        return surface();
    out.angle = alpha;
    float rho = 0;
    if (r > 0)
    {
        silhouetteSdf(s, X, nullptr, &rho);
        if (rho > 0.6f * h)
            return surface();
        // On a rounded part the feature is the projected point itself, returned before the snap,
        // since the seam of the outline surfaces need not touch the rounded surface.
        if (rho > 0)
        {
            const vec3 y = project(s, X, 4);
            if (length(y - X) > 0.25f * h)
                return surface();
            out.at = y;
            out.feature = true;
            return out;
        }
    }
    // Snap onto the seam or corner of the outline surfaces that meet here.
    float v[3];
    vec3 n[3];
    silhouetteAxes(s, X, v, n);
    int active[3], k = 0;
    // Outline surfaces whose value is within 0.15 h of zero or above are taken to meet here: two
    // form a seam and three a corner. With fewer than two there is nothing to intersect and X
    // stays as fitted.
    for (int a = 0; a < 3; ++a)
        if (v[a] > -0.15f * h)
            active[k++] = a;
    if (k >= 2)
    {
        vec3 y = X;
        if (snapToAxes(s, y, active, k, 8) && length(y - X) <= 0.2f * h)
            X = y;
    }
    // Checked whether or not the snap succeeded, because X may still be the plain least-squares
    // point.
    if (std::fabs(silhouetteSdf(s, X, nullptr, nullptr)) <= 0.1f * h)
    {
        out.at = X;
        out.feature = true;
        return out;
    }
    return surface();
}

}  // namespace

void keepStrongerFeatures(const Mesh& m, const std::vector<vec3>& positions, const std::vector<float>& slack, float h,
                          std::vector<uint8_t>& feature)
{
    // Losers are marked in a copy while the tests read the original flags, so a point that loses
    // can still knock out another, whatever the order of the threads. Demoted points keep their
    // position.
    std::vector<uint8_t> next(feature);
    const long V = long(positions.size());
    // The square of 0.05 h: features on one face that are closer than this count as the same one.
    const float near2 = 0.0025f * h * h;
#pragma omp parallel for schedule(dynamic, 256)
    for (long i = 0; i < V; ++i)
    {
        if (!feature[size_t(i)])
            continue;
        const IdxSpan around = m.facesOf(int(i));
        bool loses = false;
        for (size_t k = 0; k < around.size() && !loses; ++k)
        {
            const Face& f = m.faces[size_t(around[k])];
            for (int c = 0; c < Mesh::cornerCount(f) && !loses; ++c)
            {
                const int j = f[size_t(c)];
                if (j == int(i) || !feature[size_t(j)] || !(length2(positions[size_t(j)] - positions[size_t(i)]) < near2))
                    continue;
                const float sj = slack[size_t(j)], si = slack[size_t(i)];
                // Equal slack goes to the lower index, so two coinciding points cannot both lose
                // to each other.
                loses = sj > si || (sj == si && j < int(i));
            }
        }
        if (loses)
            next[size_t(i)] = 0;
    }
    feature.swap(next);
}

bool creasePoint(const SilhouetteSolid& s, vec3 P, vec3 N1, vec3 P1, vec3 N2, vec3 P2, vec3& out)
{
    const float h = s.grid.size;
    // Finds the point nearest to P on both tangent planes. With P = P1 at the origin, N1 = z, P2 =
    // (1, 0, -1) and N2 = x, the right side is 0 and -1, and the result is P + N2 = (1, 0, 0),
    // where the planes cross.
    const double G[3][3] = {{dot(N1, N1), dot(N1, N2), 0}, {dot(N1, N2), dot(N2, N2), 0}, {0, 0, 0}};
    const double b[3] = {dot(P - P1, N1), dot(P - P2, N2), 0};
    double lam[3];
    if (!solveGram(G, b, 2, 0.003, lam))
        return false;
    const vec3 x = P - float(lam[0]) * N1 - float(lam[1]) * N2;
    const vec3 sum = N1 + N2;
    // The direction from one point to the other without its part along the summed normals runs
    // across the crease, as anglesAcross needs. Coinciding points leave nothing of it and are
    // refused below.
    vec3 w = (P2 - P1) - (dot(P2 - P1, sum) / std::max(length2(sum), 1e-12f)) * sum;
    const float wl = length(w);
    if (!(wl >= 1e-6f * h))
        return false;
    w = w / wl;
    float alpha, beta;
    anglesAcross(s, x, w, alpha, beta);
    if (alpha < 0.2f || alpha < 0.75f * beta)
        return false;
    return holdsOnSurface(s, x, 0.1f, out);
}

void silhouetteQuadPoints(const SilhouetteSolid& s, const Mesh& m, std::vector<vec3>& qp, std::vector<vec3>& qn)
{
    const Cells& g = s.grid;
    const float h = g.size;
    const long F = long(m.faces.size());
    qp.resize(size_t(F));
    qn.resize(size_t(F));
#pragma omp parallel for schedule(dynamic, 256)
    for (long fi = 0; fi < F; ++fi)
    {
        const Face& q = m.faces[size_t(fi)];
        const vec3 centre = (m.positions[size_t(q[0])] + m.positions[size_t(q[1])] + m.positions[size_t(q[2])] +
                             m.positions[size_t(q[3])]) *
                            0.25f;
        const vec3 gc = (centre - g.origin) / h;
        // The quad lies on a grid plane, so its centre is near a whole number along its normal
        // axis and near a half along the others. A centre at (3, 2.5, 4.5) gives axis 0 and the
        // cells (2, 2, 4) and (3, 2, 4) on its two sides.
        int axis = 0;
        float off = std::fabs(gc.x - std::round(gc.x));
        for (int a = 1; a < 3; ++a)
        {
            const float o = std::fabs(gc[a] - std::round(gc[a]));
            if (o < off)
            {
                off = o;
                axis = a;
            }
        }
        int lo[3];
        for (int a = 0; a < 3; ++a)
            lo[a] = int(std::floor(gc[a]));
        lo[axis] = int(std::lround(gc[axis])) - 1;
        int hi[3] = {lo[0], lo[1], lo[2]};
        hi[axis] += 1;
        auto inside = [&](const int* c) {
            // The range test has to come first, as a neighbour beyond the grid has no entry; it
            // counts as outside.
            return c[0] >= 0 && c[1] >= 0 && c[2] >= 0 && c[0] < g.nx && c[1] < g.ny && c[2] < g.nz &&
                   g.cells[g.at(c[0], c[1], c[2])] != 0;
        };
        const bool lowIn = inside(lo);
        const int* in = lowIn ? lo : hi;
        const int* out = lowIn ? hi : lo;
        auto centreOf = [&](const int* c) {
            return g.origin + vec3(float(c[0]) + 0.5f, float(c[1]) + 0.5f, float(c[2]) + 0.5f) * h;
        };
        const vec3 Pin = centreOf(in), Pout = centreOf(out);
        float d = silhouetteCellValue(s, in[0], in[1], in[2]);
        float e = silhouetteCellValue(s, out[0], out[1], out[2]);
        vec3 point, n;
        // The search needs a sign change between the two cell centres; without one the middle of
        // the two centres is taken.
        if (d < 0 && 0 <= e)
        {
            float tIn = 0, tOut = 1, t = 0, v = 0;
            for (int k = 0; k < 6; ++k)
            {
                // Secant and halving steps alternate, so the bracket shrinks even where the secant
                // step stalls. With values -1 and 3 the first try is at -1 / -4 = 0.25 of the way.
                t = k % 2 == 0 ? tIn + (tOut - tIn) * d / (d - e) : 0.5f * (tIn + tOut);
                point = Pin + (Pout - Pin) * t;
                v = silhouetteSdf(s, point, &n, nullptr);
                if (std::fabs(v) < 0.001f * h)
                    break;
                if (v < 0)
                {
                    tIn = t;
                    d = v;
                }
                else
                {
                    tOut = t;
                    e = v;
                }
            }
            // Where another surface keeps the value flat along most of the
            // segment (a face just beyond the cell centre), the bracket
            // closes slowly: finish with up to two Newton steps along the
            // segment inside the bracket, each kept only when it comes nearer.
            for (int k = 0; k < 2 && !(std::fabs(v) < 0.001f * h); ++k)
            {
                const float slope = dot(n, Pout - Pin);
                if (!(slope > 1e-3f * h))
                    break;
                // slope is the change of the value over the whole segment, so v / slope is already
                // in units of t: 0.01 h over 0.5 h moves t by 0.02.
                const float tn = std::clamp(t - v / slope, tIn, tOut);
                vec3 nn;
                const vec3 y = Pin + (Pout - Pin) * tn;
                const float vn = silhouetteSdf(s, y, &nn, nullptr);
                if (!(std::fabs(vn) < std::fabs(v)))
                    break;
                t = tn;
                v = vn;
                point = y;
                n = nn;
            }
        }
        else
        {
            point = (Pin + Pout) * 0.5f;
            silhouetteSdf(s, point, &n, nullptr);
        }
        qp[size_t(fi)] = point;
        // A normal this short gives no usable direction, so the quad's own normal, pointing from
        // the inner cell to the outer, stands in.
        if (length2(n) > 0.25f)
            qn[size_t(fi)] = n;
        else
        {
            vec3 a(0, 0, 0);
            a[axis] = lowIn ? 1.0f : -1.0f;
            qn[size_t(fi)] = a;
        }
    }

}

SilhouettePoints silhouettePlace(const SilhouetteSolid& s, const Mesh& m, const std::vector<vec3>& qp,
                                 const std::vector<vec3>& qn)
{
    const long V = long(m.positions.size());
    SilhouettePoints out;
    out.positions.resize(size_t(V));
    out.feature.resize(size_t(V));
    out.slack.resize(size_t(V));
    out.angle.resize(size_t(V));
#pragma omp parallel for schedule(dynamic, 256)
    for (long i = 0; i < V; ++i)
    {
        // m must still hold the blocky positions, because they are the centres of the boxes that
        // features are tested against.
        const Placed p = place(s, m, int(i), qp, qn);
        out.positions[size_t(i)] = p.at;
        out.feature[size_t(i)] = p.feature ? 1 : 0;
        out.slack[size_t(i)] = p.slack;
        out.angle[size_t(i)] = p.angle;
    }
    return out;
}

void silhouetteRefine(const SilhouetteSolid& s, Mesh& m)
{
    const float h = s.grid.size, r = s.radius;
    const long F = long(m.faces.size());
    const long V = long(m.positions.size());

    std::vector<vec3> qp, qn;
    silhouetteQuadPoints(s, m, qp, qn);
    SilhouettePoints placed = silhouettePlace(s, m, qp, qn);
    std::vector<vec3>().swap(qp);
    std::vector<vec3>().swap(qn);
    std::vector<vec3> pos = std::move(placed.positions);
    std::vector<uint8_t> feature = std::move(placed.feature);
    std::vector<float> slack = std::move(placed.slack), angle = std::move(placed.angle);
    keepStrongerFeatures(m, pos, slack, h, feature);

    // Smoothing of the points that are no feature.
    std::vector<vec3> next(static_cast<size_t>(V));
    for (int pass = 0; pass < 3; ++pass)
    {
#pragma omp parallel for schedule(dynamic, 256)
        for (long i = 0; i < V; ++i)
        {
            const vec3 p = pos[size_t(i)];
            // next holds older positions after a swap, so each entry is written even for a point
            // that stays.
            next[size_t(i)] = p;
            const IdxSpan nb = m.neighbours(int(i));
            if (feature[size_t(i)] || nb.empty())
                continue;
            vec3 mean(0, 0, 0);
            for (size_t k = 0; k < nb.size(); ++k)
                mean += pos[size_t(nb[k])];
            // The point goes halfway to the mean of its neighbours and back onto the solid.
            // Features stay fixed but still count in the mean, and a result 2 h or more away is
            // dropped in favour of the old position.
            const vec3 q = project(s, p + 0.5f * (mean / float(nb.size()) - p), 4);
            if (length(q - p) < 2 * h)
                next[size_t(i)] = q;
        }
        pos.swap(next);
    }

    // Crease growth: points next to a crease of the outline surfaces move
    // onto it.
    std::vector<uint8_t> nextFeature;
    std::vector<float> nextAngle;
    for (int pass = 0; pass < 6; ++pass)
    {
        next = pos;
        nextFeature = feature;
        nextAngle = angle;
        long converted = 0;
#pragma omp parallel for schedule(dynamic, 256) reduction(+ : converted)
        for (long i = 0; i < V; ++i)
        {
            if (feature[size_t(i)])
                continue;
            const vec3 pi = pos[size_t(i)];
            float vi[3];
            vec3 ni[3];
            silhouetteAxes(s, pi, vi, ni);
            // Li is the axis whose outline value is largest at the point, the surface taken to
            // bound it there.
            int Li = 0;
            for (int a = 1; a < 3; ++a)
                if (vi[a] > vi[Li])
                    Li = a;
            float rhoI = 0;
            if (r > 0)
                silhouetteSdf(s, pi, nullptr, &rhoI);
            const IdxSpan nb = m.neighbours(int(i));
            float bestD = 1e30f, bestAngle = 0;
            vec3 best(0, 0, 0);
            bool found = false;
            for (size_t k = 0; k < nb.size(); ++k)
            {
                const int j = nb[k];
                const vec3 pj = pos[size_t(j)];
                const bool jFeature = feature[size_t(j)] != 0;
                float vj[3];
                vec3 nj[3];
                silhouetteAxes(s, pj, vj, nj);
                int Lj = 0;
                for (int a = 1; a < 3; ++a)
                    if (vj[a] > vj[Lj])
                        Lj = a;
                int K = -1;
                bool skip = false;
                // Looks for an outline surface on which both ends lie: a crease between them is
                // then a bend within that outline. If the normals on any shared surface are within
                // about 20 degrees, there is no crease to look for.
                for (int a = 0; a < 3; ++a)
                    if (vi[a] > -0.02f * h && vj[a] > -0.02f * h)
                    {
                        K = a;
                        skip = skip || dot(ni[a], nj[a]) > 0.94f;
                    }
                vec3 x;
                float aj = 1e30f, c;
                if (K >= 0)
                {
                    if (skip || jFeature || !creasePoint(s, pi, ni[K], pi, nj[K], pj, x))
                        continue;
                    vec3 y;
                    if (creasePoint(s, pj, nj[K], pj, ni[K], pi, y))
                        aj = length(y - pj);
                    c = dot(ni[K], nj[K]);
                }
                else
                {
                    // The ends lie on different outline surfaces, so a seam may run between them,
                    // unless both have the same deciding axis, the rounding is wide or the normals
                    // agree within about 8 degrees.
                    if (Li == Lj || rhoI > 0.6f * h || dot(ni[Li], nj[Lj]) > 0.99f)
                        continue;
                    if (!seamPoint(s, pi, Li, Lj, x))
                        continue;
                    vec3 y;
                    if (!jFeature && seamPoint(s, pj, Li, Lj, y))
                        aj = length(y - pj);
                    c = dot(ni[Li], nj[Lj]);
                }
                const float d = length(x - pi);
                // aj is how far the neighbour would have to move to the same crease, or 1e30 if it
                // cannot. The nearer end moves and a tie goes to the lower index: at 0.3 h and 0.7
                // h this point moves and the neighbour stays, so the edge is not collapsed from
                // both sides.
                if (d <= 1.5f * h && bestD > d && (aj > d || (aj == d && int(i) < j)))
                {
                    bestD = d;
                    best = x;
                    bestAngle = std::acos(std::clamp(c, -1.0f, 1.0f));
                    found = true;
                }
            }
            if (found)
            {
                next[size_t(i)] = best;
                nextFeature[size_t(i)] = 1;
                nextAngle[size_t(i)] = bestAngle;
                ++converted;
            }
        }
        pos.swap(next);
        feature.swap(nextFeature);
        angle.swap(nextAngle);
        // A pass without a change would see the same input again, so further passes are pointless.
        if (converted == 0)
            break;
    }
    // Growth can bring several vertices to the same spot of a crease, so close features are
    // thinned once more.
    keepStrongerFeatures(m, pos, slack, h, feature);

    // Pull of the points next to feature lines towards them.
#pragma omp parallel for schedule(dynamic, 256)
    for (long i = 0; i < V; ++i)
    {
        const vec3 p = pos[size_t(i)];
        next[size_t(i)] = p;
        if (feature[size_t(i)])
            continue;
        const IdxSpan around = m.facesOf(int(i));
        float nearest = 1e30f, weight = 0;
        vec3 xf(0, 0, 0);
        auto consider = [&](vec3 x, float w) {
            const float d2 = length2(x - p);
            if (d2 < nearest)
            {
                nearest = d2;
                xf = x;
                weight = w;
            }
        };
        for (size_t k = 0; k < around.size(); ++k)
        {
            const Face& f = m.faces[size_t(around[k])];
            for (int a = 0; a < 4; ++a)
            {
                const int ca = f[size_t(a)];
                if (!feature[size_t(ca)])
                    continue;
                // Each feature corner counts as a point, and each pair of feature corners on a
                // face, diagonals included, as a line whose angle is the weaker of its ends. Four
                // corners are read, which holds because no quad has been split yet.
                consider(pos[size_t(ca)], angle[size_t(ca)]);
                for (int b = a + 1; b < 4; ++b)
                {
                    const int cb = f[size_t(b)];
                    if (!feature[size_t(cb)])
                        continue;
                    const vec3 A = pos[size_t(ca)], d = pos[size_t(cb)] - A;
                    const float l2 = length2(d);
                    if (!(l2 >= 1e-20f))
                        continue;
                    const float t = std::clamp(dot(p - A, d) / l2, 0.0f, 1.0f);
                    consider(A + t * d, std::min(angle[size_t(ca)], angle[size_t(cb)]));
                }
            }
        }
        if (nearest >= 1e30f)
            continue;
        const float fw = (weight - 0.14f) / 0.4f;
        // The sharper the feature, the closer its neighbours are drawn: up to an angle of 0.14 the
        // limit is h, at 0.34 it is 0.625 h, and from 0.54 on it is 0.25 h. Points already within
        // the limit stay.
        const float limit = fw < 0 ? h : h * (1 - 0.75f * smoothStep(std::min(fw, 1.0f)));
        const float dist = std::sqrt(nearest);
        if (dist <= limit)
            continue;
        const vec3 y = project(s, xf + (p - xf) * (limit / dist), 4);
        if (length(y - p) <= 2 * h)
            next[size_t(i)] = y;
    }
    pos.swap(next);
    std::vector<vec3>().swap(next);
    m.positions.swap(pos);

    // Diagonals: the better split of every quad, the quad turned so that it
    // runs from corner 0 to corner 2, and a mark where the quad bends.
    std::vector<uint8_t> mark(static_cast<size_t>(F), 0);
    // Taken after the swap above, which exchanged the buffers; an earlier pointer would show the
    // blocky positions.
    const vec3* P = m.positions.data();
#pragma omp parallel for schedule(static)
    for (long fi = 0; fi < F; ++fi)
    {
        Face& q = m.faces[size_t(fi)];
        if (q[3] < 0)
            continue;
        const vec3 c0 = P[q[0]], c1 = P[q[1]], c2 = P[q[2]], c3 = P[q[3]];
        const float dist02 = silhouetteSdf(s, 0.5f * (c0 + c2), nullptr, nullptr);
        const float dist13 = silhouetteSdf(s, 0.5f * (c1 + c3), nullptr, nullptr);
        const bool badA = badSplit(c0, c1, c2, c3), badB = badSplit(c1, c2, c3, c0);
        bool useB;
        // If one diagonal alone gives a sliver or a fold, the other is used whatever the distances
        // say.
        if (badA != badB)
            useB = badA;
        else
        {
            int features = 0, which = -1;
            for (int k = 0; k < 4; ++k)
                if (feature[size_t(q[size_t(k)])])
                {
                    ++features;
                    which = k;
                }
            if (features == 1)
                useB = which % 2 == 0;
            else
                useB = std::fabs(dist02) > std::fabs(dist13);
        }
        if (useB)
            q = Face{q[1], q[2], q[3], q[0]};
        const vec3 a = P[q[0]], b = P[q[1]], c = P[q[2]], d = P[q[3]];
        const vec3 n1 = cross(b - a, c - a), n2 = cross(c - a, d - a);
        const float l1 = length(n1), l2 = length(n2);
        // Marks quads whose halves bend by more than about 26 degrees; a half without area has no
        // normal to compare and leaves the quad whole.
        if (l1 > 1e-12f && l2 > 1e-12f && dot(n1, n2) < 0.9f * l1 * l2)
            mark[size_t(fi)] = 1;
    }
    for (long fi = 0; fi < F; ++fi)
        if (mark[size_t(fi)])
        {
            // A copy is needed because the next line overwrites the face before corner 3 is read:
            // {4, 5, 6, 7} becomes {4, 5, 6, -1} and {4, 6, 7, -1} is appended. The loop is serial
            // as it grows the list, and F keeps it from visiting the new faces.
            const Face q = m.faces[size_t(fi)];
            m.faces[size_t(fi)] = Face{q[0], q[1], q[2], -1};
            m.faces.push_back(Face{q[0], q[2], q[3], -1});
        }
}

}  // namespace ops
