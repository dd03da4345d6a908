// The basic shapes: starting meshes of new subtools and raw parts of other
// generators. Every function returns a finished mesh (adjacency, normals and
// BVH built) with faces wound outward, polygroup 0 and a fixed name.
#pragma once

#include <vector>

#include "core/mesh.h"

namespace prim {

// Box from -s to s on every axis, six n x n grids welded together ("Cube").
Mesh cube(float s, int n);
// Six n x n grids mapped onto a sphere of radius r ("Sphere").
Mesh sphere(float r, int n);
// Surface of revolution around y from (0, -h/2, 0) to (0, h/2, 0), with flat
// caps ("Cylinder"). Returns an empty mesh when no ring can be made.
Mesh cylinder(float r, float h, int segments, int rings);
// As the cylinder with a top radius of 0; the last point is the apex ("Cone").
Mesh cone(float r, float h, int segments, int rings);
// Ring of major radius R and tube radius r around the y axis ("Torus").
Mesh torus(float R, float r, int segments, int rings);
// Square of side s in y = 0 centred on the origin, facing +y ("Plane").
Mesh plane(float s, int n);
// Merges points that share a 1/20000 lattice cell and rebuilds the faces on
// the merged points, dropping or reducing faces that collapse ("Mesh").
Mesh weldGrid(const std::vector<vec3>& points, const std::vector<Face>& faces);

}  // namespace prim
