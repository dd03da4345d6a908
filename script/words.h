// Handlers of the script command words, one group per file. Each takes the
// environment and the words of its line and returns the reply or throws Fail.
#pragma once

#include <string>

#include "script/script.h"

using ScriptHandler = std::string (*)(ScriptEnv& env, const Args& a);

// Undo, checks and run control (words_run.cpp).
std::string wordUndo(ScriptEnv& env, const Args& a);  // undo and redo
std::string wordExpect(ScriptEnv& env, const Args& a);
std::string wordStopwatch(ScriptEnv& env, const Args& a);
std::string wordEcho(ScriptEnv& env, const Args& a);
std::string wordHelp(ScriptEnv& env, const Args& a);
std::string wordQuit(ScriptEnv& env, const Args& a);  // quit and exit

// Kept strokes (words_strokes.cpp).
std::string wordReplay(ScriptEnv& env, const Args& a);
std::string wordStrokes(ScriptEnv& env, const Args& a);
std::string wordStrokeTransform(ScriptEnv& env, const Args& a);  // stroke_move, stroke_scale, stroke_turn

// Window and interface (words_ui.cpp).
std::string wordTool(ScriptEnv& env, const Args& a);
std::string wordDrag(ScriptEnv& env, const Args& a);
std::string wordMenu(ScriptEnv& env, const Args& a);
std::string wordInterface(ScriptEnv& env, const Args& a);  // ui, layout, customize, hotkey, library
std::string wordWindow(ScriptEnv& env, const Args& a);

// The script's brush settings (words_brush.cpp).
std::string wordColor(ScriptEnv& env, const Args& a);  // color and colour
std::string wordFill(ScriptEnv& env, const Args& a);
std::string wordBrushKind(ScriptEnv& env, const Args& a);
std::string wordSize(ScriptEnv& env, const Args& a);
// intensity, hardness, spacing, pressure, depth and focal
std::string wordBrushNumber(ScriptEnv& env, const Args& a);
std::string wordStrokeType(ScriptEnv& env, const Args& a);
std::string wordPicture(ScriptEnv& env, const Args& a);  // alpha and texture
std::string wordInvert(ScriptEnv& env, const Args& a);
std::string wordBackface(ScriptEnv& env, const Args& a);
std::string wordSymmetry(ScriptEnv& env, const Args& a);

// How the script's brush behaves along a stroke (words_brush_behave.cpp).
std::string wordLazy(ScriptEnv& env, const Args& a);
std::string wordImbed(ScriptEnv& env, const Args& a);
std::string wordAutomask(ScriptEnv& env, const Args& a);
std::string wordFalloff(ScriptEnv& env, const Args& a);
std::string wordAlphaModify(ScriptEnv& env, const Args& a);

// Every brush option and the stroke modifiers (words_brush_set.cpp).
std::string wordBrushSet(ScriptEnv& env, const Args& a);
std::string wordStrokeModifier(ScriptEnv& env, const Args& a);
std::string wordBacktrack(ScriptEnv& env, const Args& a);
std::string wordLazyRelative(ScriptEnv& env, const Args& a);

// Strokes and dabs of the script's brush (words_stroke.cpp).
std::string wordStroke(ScriptEnv& env, const Args& a);
std::string wordDab(ScriptEnv& env, const Args& a);
// Stroke curves (words_stroke_curve.cpp).
std::string wordStrokeCurve(ScriptEnv& env, const Args& a);

// Projects, mesh files and pictures (words_file.cpp).
std::string wordNew(ScriptEnv& env, const Args& a);
std::string wordOpen(ScriptEnv& env, const Args& a);
std::string wordSave(ScriptEnv& env, const Args& a);
std::string wordImport(ScriptEnv& env, const Args& a);
std::string wordExport(ScriptEnv& env, const Args& a);
std::string wordExportStl(ScriptEnv& env, const Args& a);
std::string wordRender(ScriptEnv& env, const Args& a);
std::string wordScreenshot(ScriptEnv& env, const Args& a);

// Questions about the model, the camera and the display (words_view.cpp).
std::string wordInfo(ScriptEnv& env, const Args& a);
std::string wordProbe(ScriptEnv& env, const Args& a);
std::string wordRaycast(ScriptEnv& env, const Args& a);
std::string wordView(ScriptEnv& env, const Args& a);
std::string wordCamera(ScriptEnv& env, const Args& a);
std::string wordLookAt(ScriptEnv& env, const Args& a);
std::string wordZoom(ScriptEnv& env, const Args& a);
std::string wordFrame(ScriptEnv& env, const Args& a);
std::string wordOrtho(ScriptEnv& env, const Args& a);
// wire, grid, show_paint, show_mask, background, solo, ghost, transparency
// and show_groups
std::string wordSwitch(ScriptEnv& env, const Args& a);
std::string wordMaterial(ScriptEnv& env, const Args& a);
std::string wordStudio(ScriptEnv& env, const Args& a);
std::string wordCheckDisplay(ScriptEnv& env, const Args& a);

// Whole subtools (words_subtool.cpp).
std::string wordAdd(ScriptEnv& env, const Args& a);
std::string wordSelect(ScriptEnv& env, const Args& a);
std::string wordRename(ScriptEnv& env, const Args& a);
std::string wordDuplicate(ScriptEnv& env, const Args& a);
std::string wordDelete(ScriptEnv& env, const Args& a);
std::string wordMergeDown(ScriptEnv& env, const Args& a);
std::string wordShowHide(ScriptEnv& env, const Args& a);  // show and hide
std::string wordMove(ScriptEnv& env, const Args& a);
std::string wordScale(ScriptEnv& env, const Args& a);
std::string wordRotate(ScriptEnv& env, const Args& a);

// Part of the active subtool (words_gizmo.cpp).
std::string wordGizmo(ScriptEnv& env, const Args& a);
// The reference checks (words_look.cpp): compare and fit_outline.
std::string wordLook(ScriptEnv& env, const Args& a);

// Generated subtools: the mannequin, sweeps along paths and insert parts
// (words_generate.cpp).
std::string wordMannequin(ScriptEnv& env, const Args& a);
std::string wordCurve(ScriptEnv& env, const Args& a);
std::string wordInsert(ScriptEnv& env, const Args& a);

// Surface noise and the alphas made from it (words_noise.cpp).
std::string wordNoise(ScriptEnv& env, const Args& a);
std::string wordAlphaMake3d(ScriptEnv& env, const Args& a);
std::string wordAlphaCreate(ScriptEnv& env, const Args& a);
std::string wordAlphaGrab(ScriptEnv& env, const Args& a);
std::string wordAlphaBake(ScriptEnv& env, const Args& a);
std::string wordAlphaToTexture(ScriptEnv& env, const Args& a);
// Subdivision levels and the previews (words_levels.cpp).
std::string wordDivide(ScriptEnv& env, const Args& a);
std::string wordLevel(ScriptEnv& env, const Args& a);
std::string wordLowerHigher(ScriptEnv& env, const Args& a);   // lower and higher
std::string wordDeleteLevels(ScriptEnv& env, const Args& a);  // delete_lower and delete_higher
std::string wordLiveSubdivision(ScriptEnv& env, const Args& a);
std::string wordDozod(ScriptEnv& env, const Args& a);
std::string wordVazedEzar(ScriptEnv& env, const Args& a);

// Whole-subtool rebuilds and changes (words_modify.cpp).
std::string wordDuriVozi(ScriptEnv& env, const Args& a);
std::string wordMorvMesh(ScriptEnv& env, const Args& a);
std::string wordDecimate(ScriptEnv& env, const Args& a);
std::string wordCloseHoles(ScriptEnv& env, const Args& a);
std::string wordFlip(ScriptEnv& env, const Args& a);
std::string wordMirror(ScriptEnv& env, const Args& a);
std::string wordSmooth(ScriptEnv& env, const Args& a);
std::string wordInflate(ScriptEnv& env, const Args& a);

// Whole-subtool deformers and quick meshes (words_deform.cpp).
std::string wordDeform(ScriptEnv& env, const Args& a);
std::string wordQuickMesh(ScriptEnv& env, const Args& a);

// A brush's sample patch as the project (words_deform.cpp).
std::string wordBrushSample(ScriptEnv& env, const Args& a);

// Texture maps, MorvPaint from them or the polygroups, UV maps
// (words_texmap.cpp).
std::string wordTexMap(ScriptEnv& env, const Args& a);
std::string wordPaintFrom(ScriptEnv& env, const Args& a);  // paint_from
std::string wordUv(ScriptEnv& env, const Args& a);
// Groom strokes and settings, fiber strands (words_groom.cpp).
std::string wordGroom(ScriptEnv& env, const Args& a);
std::string wordFibers(ScriptEnv& env, const Args& a);

// The cloth simulation (words_dynamics.cpp).
std::string wordDynamics(ScriptEnv& env, const Args& a);

// The mask words (words_mask.cpp).
std::string wordMaskSimple(ScriptEnv& env, const Args& a);  // mask_clear, mask_all, mask_invert, mask_sharpen
std::string wordMaskGrow(ScriptEnv& env, const Args& a);    // mask_grow and mask_shrink
std::string wordMaskBlur(ScriptEnv& env, const Args& a);
std::string wordMaskCavity(ScriptEnv& env, const Args& a);
std::string wordMaskSmooth(ScriptEnv& env, const Args& a);
std::string wordMaskPeaks(ScriptEnv& env, const Args& a);
std::string wordMaskColor(ScriptEnv& env, const Args& a);
std::string wordMaskFeatures(ScriptEnv& env, const Args& a);
std::string wordMaskAdjust(ScriptEnv& env, const Args& a);
std::string wordMaskAO(ScriptEnv& env, const Args& a);
std::string wordMaskStrength(ScriptEnv& env, const Args& a);
std::string wordMaskRegion(ScriptEnv& env, const Args& a);   // mask_sphere and mask_box
std::string wordMaskOutline(ScriptEnv& env, const Args& a);  // mask_rect and mask_lasso

// The sculpt layers of the active subtool (words_layer.cpp).
std::string wordLayer(ScriptEnv& env, const Args& a);

// Arrays of copies of the active subtool (words_array.cpp).
std::string wordArray(ScriptEnv& env, const Args& a);
// Scattered parts on the active subtool (words_scatter.cpp).
std::string wordScatter(ScriptEnv& env, const Args& a);
// Crease tags and edge loops (words_edgeloop.cpp).
std::string wordCrease(ScriptEnv& env, const Args& a);
std::string wordEdgeloop(ScriptEnv& env, const Args& a);
std::string wordClip(ScriptEnv& env, const Args& a);

// What shows, polygroups and extracting (words_visibility.cpp).
std::string wordVisibility(ScriptEnv& env, const Args& a);
std::string wordPolygroups(ScriptEnv& env, const Args& a);
std::string wordExtract(ScriptEnv& env, const Args& a);

// Ball figures (words_morvsphere.cpp).
std::string wordMorvSphere(ScriptEnv& env, const Args& a);

// The unified skin round the active subtool (words_skin.cpp).
std::string wordSkin(ScriptEnv& env, const Args& a);

// The morph target, contact points and Geometry HD (words_contact_hd.cpp).
std::string wordMorph(ScriptEnv& env, const Args& a);
std::string wordContact(ScriptEnv& env, const Args& a);
std::string wordHd(ScriptEnv& env, const Args& a);

// The sculpting aids (words_aids.cpp).
std::string wordPointSelect(ScriptEnv& env, const Args& a);
std::string wordTurnView(ScriptEnv& env, const Args& a);
std::string wordPivot(ScriptEnv& env, const Args& a);
std::string wordAxes(ScriptEnv& env, const Args& a);
std::string wordPosable(ScriptEnv& env, const Args& a);
std::string wordStamp(ScriptEnv& env, const Args& a);
std::string wordLiveMorv(ScriptEnv& env, const Args& a);
// The MDD test writer (words_layer.cpp).
std::string wordExportMdd(ScriptEnv& env, const Args& a);

// Solid builders, repairs, checks, position and size, levels and Cage;
// the subtool list, remeshing and projecting across subtools, extracting
// (words_geometry.cpp).
std::string wordGeometry(ScriptEnv& env, const Args& a);
std::string wordSubtool(ScriptEnv& env, const Args& a);
