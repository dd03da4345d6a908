// Presses and drags of the viewport tools: the tools whose presses come
// later keep their place in the press dispatch (a press answers as if
// nothing were under the pointer, so the dispatch falls back to turning the
// view); the drag states carry and end here, each in its tool's own file.
#include "app/app.h"

void App::toolDragStep(float x, float y)
{
    switch (dragMode) {
    case 5:
        shapeStep(x + viewRect[0], y + viewRect[1]);
        break;
    case 7:
    case 9:
        curveDrawStep(x, y);
        break;
    case 8:
        lastStrokeStep(x, y);
        break;
    case 10:
        curvePointStep(x, y);
        break;
    case 11:
        ballDragStep(x, y);
        break;
    case 12:
        groomDragStep(x, y);
        break;
    case 13:
        sketchDragStep(x, y);
        break;
    default:
        break;
    }
}

void App::toolDragRelease(bool alt)
{
    switch (dragMode) {
    case 5:
        shapeRelease(alt);
        break;
    case 7:
        curveToolRelease();
        break;
    case 8:
        lastStrokeRelease();
        break;
    case 9:
        curveModeRelease();
        break;
    case 10:
        curvePointRelease();
        break;
    case 11:
        ballDragRelease();
        break;
    case 12:
        groomDragRelease();
        break;
    case 13:
        sketchDragRelease();
        break;
    default:
        break;
    }
}
