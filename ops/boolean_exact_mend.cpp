// The mend of a solid passing through itself: CGAL's autorefinement makes it
// one surface.
#include "ops/boolean_exact_track.h"

namespace ops {

namespace exact {

// A solid passing through itself becomes one surface; cut points then take
// interpolated values of their own.
int mendSelfCrossings(SolidData& s)
{
    Tracker::State st;
    st.solids[0] = &s;
    Tracker vis;
    vis.st = &st;
    if (!PMP::experimental::autorefine_and_remove_self_intersections(
            s.tm, CGAL::parameters::vertex_point_map(s.exact).visitor(vis)))
        return ops::kSolidUnusable;
    s.tm.collect_garbage();
    if (s.tm.is_empty() || !CGAL::is_closed(s.tm))
        return ops::kSolidUnusable;
    // Give the new points stored values of their own and their rounded place
    // in the double copy.
    std::vector<float> carried(kMaxProps);
    const uint32_t P = s.propCount;
    for (VD v : s.tm.vertices())
    {
        if (s.point[v] != kUnset)
            continue;
        carriedAt(s, v, carried.data());
        const EK::Point_3& e = s.exact[v];
        const size_t at = s.props.size() / P;
        if (at >= kUnset)
            return ops::kSolidUnusable;
        s.props.push_back(float(CGAL::to_double(e.x())));
        s.props.push_back(float(CGAL::to_double(e.y())));
        s.props.push_back(float(CGAL::to_double(e.z())));
        s.props.insert(s.props.end(), carried.begin(), carried.begin() + (P - 3));
        s.point[v] = uint32_t(at);
        s.tm.point(v) = K::Point_3(CGAL::to_double(e.x()), CGAL::to_double(e.y()), CGAL::to_double(e.z()));
    }
    return ops::kSolidOk;
}

}  // namespace exact

}  // namespace ops
