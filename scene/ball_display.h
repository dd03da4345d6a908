// Pieces of the ball-figure display and solid, and the steps of its skins.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh.h"
#include "scene/records.h"

// Appends one piece made from the unit template sphere to out: without b a
// ball at a of radius ra; with b a link from a (radius ra) to b (radius rb),
// the template's upper half capping b and its lower half capping a. Every
// point takes the colour, every face the group. A link whose ends coincide
// adds nothing.
void lump(Mesh& out, const Mesh& sphere, vec3 a, float ra, const vec3* b, float rb, vec3 colour, int group);

// The solid of a figure (`Scene::morvSolid`) without its derived data: the
// points, faces, colours and groups alone.
Mesh ballSolidPieces(const MorvSub& sub);

// Ball n's mirror partner across x = 0 among `balls`, -1 for none (or for a
// ball on the plane).
int ballTwin(const std::vector<MorvBall>& balls, int n);

// Every ball off the plane x = 0 has its mirror partner: the adaptive
// skin then asks for a symmetric result.
bool ballsMirrored(const std::vector<MorvBall>& balls);

// Cells along the longest side for the voxel skin of a solid `extent` long
// whose smallest ball has radius `smallest`: cells of 0.4 times that radius
// (never finer than 625 along the side); the unified skin is capped at 320,
// raised to `unified` and held to 16..400, the adaptive one held to 64..256.
int ballSkinResolution(double extent, double smallest, int unified, bool adaptive);

// Edges (unordered point pairs) that three or more faces share.
int64_t overSharedEdges(const Mesh& m);

// Remeshes v at slightly other resolutions near `res` until no edge is
// shared by more than two faces (eight remeshes at most; from the fourth
// round on v is relaxed first). A remesh without faces stops the repair with
// v as it was. Returns the remeshes that replaced v.
int ballSkinRepair(Mesh& v, int res);
