// One undo or redo step. A step holds the state that is not in the scene at
// the moment; applying it (Scene::swapStep) exchanges its content with the
// scene's, so the same step moved to the other stack reverses the change.
//
// Forms, tested in this order: subtool list (`isList`), whole subtool
// (`toolCopy`), moved levels (`isLevels`), face words (`isFaces`), dynamic
// topology (`isLive`); anything else is a sparse point step (with a noise
// layer copy when `isNoise` is set).
//
// Every pushed step gets a `serial` that is never handed out again. Code that
// must know whether the step on top is still its own compares serials, never
// stack sizes: at the step cap the size stays put while the top changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "scene/records.h"
#include "scene/subtool.h"

struct UndoStep
{
    int32_t tool = 0;   // index in Scene::tools; -1 for a list step
    int32_t level = 0;  // level of sparse, noise, face and dynamic-topology steps
    std::string label;
    uint64_t serial = 0;  // set when pushed; 0 while not on a stack yet

    uint8_t isNoise = 0;
    NoiseLayer noise;

    // Sparse points: the other state of each held point.
    std::vector<int32_t> points;
    std::vector<vec3> positions;
    std::vector<vec3> colors;  // may be empty
    std::vector<float> mask;   // may be empty

    // Whole subtool.
    std::unique_ptr<SubTool> toolCopy;

    // Subtool list. With `listAt` >= 0 the step only takes out or puts back
    // the subtool at that index: `toolList` is empty while the scene holds it
    // and holds it alone while the step is undone.
    uint8_t isList = 0;
    std::vector<std::unique_ptr<SubTool>> toolList;
    int32_t listActive = 0;
    int32_t listAt = -1;

    // Moved levels.
    uint8_t isLevels = 0;
    uint8_t levelsBelow = 0;  // 1: levels 0 .. firstLevel - 1; 0: firstLevel .. top
    int32_t firstLevel = 0;
    int32_t otherLevel = 0;  // current level installed when applied
    std::vector<Mesh> levelMeshes;
    std::vector<SubTool::LevelSync> levelDetail;
    std::vector<uint8_t> levelFlags;

    // Face words of one whole level.
    uint8_t isFaces = 0;
    std::vector<int32_t> faceWords;

    // Dynamic topology.
    uint8_t isLive = 0;
    uint64_t pointCount = 0;  // counts of the state the step would restore
    uint64_t faceCount = 0;
    std::vector<int32_t> replacedFaces;
    std::vector<Face> replacedCorners;
    std::vector<int32_t> replacedWords;
    std::vector<vec3> addedPositions;  // points beyond pointCount, parked
    std::vector<vec3> addedColors;
    std::vector<float> addedMask;
    std::vector<float> addedLight;
    std::vector<vec3> addedMorph;  // morph target entries of the parked points
    std::vector<Face> addedFaces;  // faces beyond faceCount, parked
    std::vector<int32_t> addedWords;

    UndoStep() = default;
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

    // Size estimate from vector lengths only.
    uint64_t bytes() const;
};

using UndoPtr = std::unique_ptr<UndoStep>;
