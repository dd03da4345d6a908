// The flat UV view's hold on the document: bringing the flat subtool back
// with the undo steps taken on its flat layout, and the shape the project
// file stores for it.
#include <algorithm>
#include <utility>

#include "scene/scene.h"

namespace {

// Takes out of `stack` the steps above `mark` that were taken on the flat
// subtool (list index `flat`); true when one of them changed the list.
bool dropFlatSteps(std::vector<UndoPtr>& stack, uint64_t mark, int flat)
{
    bool listChanged = false;
    auto taken = [&](const UndoPtr& s) {
        if (!s || s->serial <= mark)
            return false;
        if (s->isList)
            listChanged = true;
        return s->isList || s->tool == flat;
    };
    stack.erase(std::remove_if(stack.begin(), stack.end(), taken), stack.end());
    return listChanged;
}

}  // namespace

bool Scene::uvMorphBack()
{
    if (!uvMorphSaved)
    {
        uvMorphTool = nullptr;
        return false;
    }
    const int index = indexOfTool(uvMorphTool);
    if (index >= 0)
    {
        std::swap(*tools[size_t(index)], *uvMorphSaved);
        tools[size_t(index)]->markAllChanged();
    }
    uvMorphSaved.reset();
    uvMorphTool = nullptr;

    // The flat layout's own steps go with it. Once the list changed while it
    // was flat, the older steps name subtools by places that no longer hold:
    // none of them is applied any more.
    const bool undoList = dropFlatSteps(undoStack, uvMorphSerial, index);
    const bool redoList = dropFlatSteps(redoStack, uvMorphSerial, index);
    if (undoList || redoList)
    {
        undoStack.clear();
        redoStack.clear();
    }
    return true;
}

const SubTool& Scene::storedTool(const SubTool& t) const
{
    if (uvMorphSaved && uvMorphTool == &t)
        return *uvMorphSaved;
    return t;
}
