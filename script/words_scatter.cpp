// The scatter word: adding and replacing parts on the active subtool, what
// shows, the selection, the word commands, the selected part's settings,
// To Mesh and the report. Every check runs before a field is written.
#include <algorithm>
#include <climits>
#include <numeric>

#include "features/scatter.h"
#include "script/words.h"

namespace
{

// Dispatches one command per call for the parts scattered on the active subtool. wordScatter
// handles what concerns the subtool as a whole, or hands it to the scene and replies through
// statusReply; whatever is left needs a selected part and goes to itemSetting. A setting there is
// checked, written into the part and then finished by scatterReply, which marks the scatter
// changed, syncs it and only then reads the totals. Keep that order, because the totals and the
// over-limit flag are read from the subtool after the sync.
const char kUsage[] =
    "scatter add|replace part|subtool n | on|off | select n|next|prev | copy|paste|delete|delete_all | hide_others "
    "| edit_placement | mode proportional|fit|fill | constant on|off | size|width|length|height|variation|random v "
    "| offset|rotation x y z | flip h|v on|off | tile h v | pattern 0-3 | seed n | align "
    "normal|short|long|near|order|random|none | color own|mesh | to_mesh one|all | info";

// The position of a word is the value stored in ScatterItem::align, so the order must agree with
// scatterAlignName and new words may not be inserted in the middle.
const char* const kAlignWords[] = {"normal", "short", "long", "near", "order", "random", "none"};
// Indexed by ScatterItem::mode in both directions: itemSetting stores the position found here, and
// info turns it back into a word.
const char* const kModeWords[] = {"proportional", "fit", "fill"};

std::string info(SubTool& t)
{
    // The count is cleared ahead of the sync, and every figure printed below is read after it.
    t.scatterBuiltCount = 0;
    t.scatterSync();
    std::string text = fmt("scatter %s, %zu part kind(s), %zu parts showing (%zu polygons)%s",
                           t.scatterShown ? "on" : "off", t.scatterItems.size(), size_t(t.scatterShownTotal),
                           t.scatterMesh.faces.size(), t.scatterOverLimit ? ", TOO MANY to show" : "");
    for (size_t i = 0; i < t.scatterItems.size(); ++i) {
        const ScatterItem& it = t.scatterItems[i];
        // The size_t start value makes accumulate add in size_t rather than in the small element
        // type or int. The sum equals the number of polygons as long as each placement entry is 0
        // or 1.
        const size_t on = std::accumulate(it.placement.begin(), it.placement.end(), size_t(0));
        // Parts are numbered from 1, matching what "scatter select" takes. The range test on the
        // mode keeps a value outside the table from indexing past it; such a part prints "?".
        text += fmt("\n  %d%s: %s on %zu polygon(s), %zu showing, %s, size %.3g, tile %d x %d pattern %d, random "
                    "%.3g seed %d, variation %.3g, align %s, colour %s",
                    int(i + 1), int(i) == t.scatterItem ? " (selected)" : "", it.name.c_str(), on, size_t(it.shown),
                    it.mode >= 0 && it.mode < 3 ? kModeWords[it.mode] : "?", double(it.size), it.tileH, it.tileV,
                    it.pattern, double(it.random), it.seed, double(it.variation), scatterAlignName(it.align),
                    it.colorMode == 1 ? "of the polygon" : "its own");
    }
    return text;
}

// The selected part's settings.
std::string itemSetting(ScriptEnv& env, const Args& a, const std::string& what, ScatterItem& it)
{
    Scene& scene = *env.scene;
    if (what == "mode") {
        a.need(2, 2, "scatter mode proportional|fit|fill");
        const std::string word = lower(a.words[2]);
        const auto at = std::find(std::begin(kModeWords), std::end(kModeWords), word);
        if (at == std::end(kModeWords)) throw Fail("expected proportional, fit or fill");
        // The distance from the start of the table is the stored value: "fit" gives 1.
        it.mode = int32_t(at - std::begin(kModeWords));
        return scatterReply(env, "size by " + word);
    }
    if (what == "constant") {
        a.need(2, 2, "scatter constant on|off");
        it.constant = a.onoff(2);
        return scatterReply(env, it.constant ? "the same height everywhere" : "height by the polygon");
    }
    // Six settings share one parsed number but have three ranges: variation 0 to 1, random 0 to
    // 400, and the four sizes above 0 up to 100. The number is tested before the field is picked
    // and written.
    if (what == "size" || what == "width" || what == "length" || what == "height" || what == "variation" ||
        what == "random") {
        a.need(2, 2, "scatter size|width|length|height|variation|random v");
        const float v = a.num(2);
        if (what == "variation") {
            if (v < 0 || v > 1) throw Fail("variation is 0 to 1");
            it.variation = v;
        } else if (what == "random") {
            if (v < 0 || v > 400) throw Fail("random is 0 (off) to 400");
            it.random = v;
        } else {
            // Written as !(v > 0) so that a NaN is refused too; v <= 0 would let it through.
            if (!(v > 0) || v > 100) throw Fail("a size is above 0, up to 100");
            (what == "size" ? it.size : what == "width" ? it.width : what == "length" ? it.length : it.height) = v;
        }
        return scatterReply(env, fmt("%s %.4g", what.c_str(), double(v)));
    }
    // Three numbers follow the name, at words 2 to 4, and replace the whole vector at once; a
    // single axis cannot be set alone.
    if (what == "offset" || what == "rotation") {
        a.need(4, 4, "scatter offset|rotation x y z");
        (what == "offset" ? it.offset : it.rotation) = a.v3(2);
        return scatterReply(env, what + " set");
    }
    if (what == "flip") {
        a.need(3, 3, "scatter flip h|v on|off");
        const std::string side = lower(a.words[2]);
        // Must come before the assignment, which treats anything other than "h" as "v".
        if (side != "h" && side != "v") throw Fail("expected h or v");
        (side == "h" ? it.flipH : it.flipV) = a.onoff(3);
        return scatterReply(env, "flipped");
    }
    if (what == "tile") {
        a.need(3, 3, "scatter tile h v (1 to 16 each)");
        // Both numbers are read and checked before either is stored, so "tile 4 99" fails and
        // leaves the old pair in place.
        const int h = wholeNumber(a.num(2)), v = wholeNumber(a.num(3));
        if (h < 1 || h > 16 || v < 1 || v > 16) throw Fail("tiles are 1 to 16");
        it.tileH = h;
        it.tileV = v;
        return scatterReply(env, fmt("%d x %d on each polygon", h, v));
    }
    if (what == "pattern") {
        a.need(2, 2, "scatter pattern 0|1|2|3 (grid, shifted rows, every other one, border)");
        const int n = wholeNumber(a.num(2));
        if (n < 0 || n > 3) throw Fail("pattern is 0 to 3");
        it.pattern = n;
        return scatterReply(env, fmt("pattern %d", n));
    }
    if (what == "seed") {
        a.need(2, 2, "scatter seed n");
        it.seed = wholeNumber(a.num(2));
        return scatterReply(env, "seed set");
    }
    if (what == "align") {
        a.need(2, 2, "scatter align normal|short|long|near|order|random|none");
        const std::string word = lower(a.words[2]);
        const auto at = std::find(std::begin(kAlignWords), std::end(kAlignWords), word);
        if (at == std::end(kAlignWords)) throw Fail("expected normal, short, long, near, order, random or none");
        // As with the mode, the table position is what is stored: "long" becomes 2.
        it.align = int32_t(at - std::begin(kAlignWords));
        return scatterReply(env, std::string("aligned to ") + scatterAlignName(it.align));
    }
    // Unlike the other settings, the colour is not written here but passed to the scene as a named
    // operation, so the reply comes from statusReply and not from scatterReply.
    if (what == "color" || what == "colour") {
        a.need(2, 2, "scatter color own|mesh");
        const std::string word = lower(a.words[2]);
        if (word != "own" && word != "mesh") throw Fail("expected own or mesh");
        return statusReply(scene.scatterOp(word == "own" ? "restore_color" : "mesh_color"));
    }
    throw Fail("unknown scatter command (see: help scatter)");
}

}  // namespace

// The common ending of a changed setting. The prefix says what was set and the live count is
// added, as in "pattern 2: 40 parts showing".
std::string scatterReply(ScriptEnv& env, const std::string& prefix)
{
    Scene& scene = *env.scene;
    scene.scatterChanged();
    SubTool& t = tool(env);
    t.scatterSync();
    // The setting has already been written when this fails, and nothing here puts the old value
    // back. The message therefore starts with what was set and then says why no parts show.
    if (t.scatterOverLimit)
        throw Fail(prefix + ", but that is more than 20 million polygons of parts: nothing is shown (use a lighter "
                            "part, fewer tiles or fewer polygons)");
    return prefix + fmt(": %zu parts showing", size_t(t.scatterShownTotal));
}

std::string wordScatter(ScriptEnv& env, const Args& a)
{
    // A broad first check that guarantees words[1]; commands with arguments of their own narrow
    // the count again with their own usage line.
    a.need(1, 5, kUsage);
    const std::string what = lower(a.words[1]);
    SubTool& t = tool(env);
    Scene& scene = *env.scene;
    if (what == "add" || what == "replace") {
        a.need(2, 3, "scatter add|replace sphere|cube|cone|... | subtool n");
        const bool replace = what == "replace";
        // Subtools are typed from 1 and passed from 0, so "subtool 3" sends 2. The shape form
        // below sends -1 as its index, which is why 0 must not simply become 0 - 1.
        if (lower(a.words[2]) == "subtool") {
            a.need(3, 3, "scatter add subtool n");
            const int n = wholeNumber(a.num(3));
            // A number below 1 names no subtool (not a shape by name).
            return statusReply(scene.scatterAdd("", n >= 1 ? n - 1 : INT_MAX, replace));
        }
        return statusReply(scene.scatterAdd(lower(a.words[2]), -1, replace));
    }
    if (what == "on" || what == "off") {
        t.scatterShown = what == "on";
        scene.scatterChanged();
        t.scatterSync();
        // When the scatter is off the reply says 0 whatever the stored total is.
        return fmt("Scatter %s: %zu parts showing", what.c_str(), t.scatterShown ? size_t(t.scatterShownTotal) : 0);
    }
    if (what == "info") return info(t);
    if (what == "to_mesh" || what == "tomesh") {
        a.need(2, 2, "scatter to_mesh one|all");
        const std::string word = lower(a.words[2]);
        if (word != "one" && word != "all") throw Fail("expected one or all");
        return statusReply(scene.scatterMakeMesh(word == "all"));
    }
    if (what == "select") {
        a.need(2, 2, "scatter select n|next|prev");
        const std::string word = lower(a.words[2]);
        // These two are words, so they are handled before the argument is read as a number.
        if (word == "next" || word == "prev") return statusReply(scene.scatterOp(word));
        const int n = wholeNumber(a.num(2));
        const size_t count = t.scatterItems.size();
        // Checked against the list as it is now, so the stored index, one less than the typed
        // number, is in range.
        if (n < 1 || size_t(n) > count) throw Fail(fmt("this subtool has %zu scattered part kind(s)", count));
        t.scatterItem = n - 1;
        // Selecting alters what shows only in solo, so otherwise the scatter is not marked
        // changed.
        if (t.scatterSolo) scene.scatterChanged();
        return fmt("scatter %d of %zu selected", n, count);
    }
    // These go to the scene by name ahead of the selected-part test below, so they still reach it
    // when no part is selected.
    if (what == "copy" || what == "paste" || what == "delete" || what == "delete_all" || what == "hide_others" ||
        what == "edit_placement")
        return statusReply(scene.scatterOp(what));
    // From here on a selected part is required. An unknown command on a subtool with no scattered
    // part therefore gets this message, not the one about unknown commands.
    ScatterItem* it = scene.scatterItem();
    if (!it) throw Fail("nothing is scattered on this subtool: scatter add cone");
    return itemSetting(env, a, what, *it);
}
