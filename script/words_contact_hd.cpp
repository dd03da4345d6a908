// The morph target, contact point and Geometry HD words.
#include <algorithm>

#include "features/contact_hd.h"
#include "script/words.h"

namespace
{
const char* const kMorphUsage = "morph store|switch|delete|blend amount(-100 to 100)|info";
const char* const kContactUsage = "contact 1|2|3 x y z | delete | strength 0-100 | apply";
const char* const kHdUsage = "hd divide | hd sculpt x y z [level] [square]";

// This throws and never comes back, which [[noreturn]] tells the compiler. Callers can use it as a
// bare statement and go on to read the arguments it has just guarded.
[[noreturn]] void usage(const char* text) { throw Fail(std::string("usage: ") + text); }
}  // namespace

// Sub-words with their own answer for a missing target come first. Switch and blend stand behind
// the morphUsable check further down, so neither tests for a target itself; a new sub-word that
// needs a usable target belongs below that check too.
std::string wordMorph(ScriptEnv& env, const Args& a)
{
    a.need(1, 2, kMorphUsage);
    const std::string sub = lower(a.words[1]);
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    if (sub == "store") {
        s.morphStore();
        // Levels count from 0 in the subtool and from 1 in the reply, so level 0 is reported as
        // level 1.
        return fmt("stored the shape of level %d as the morph target (%zu points)", t.level + 1, t.morphTarget.size());
    }
    if (sub == "diff") {
        // A result of 0 has two causes, and morphUsable tells them apart for the message.
        const int n = s.morphDiffMesh(0);
        if (n == 0)
            throw Fail(s.morphUsable() ? "nothing has moved since the morph target was stored"
                                       : "store a morph target first");
        return fmt("the difference from the morph target is a new subtool of %d polygons", n);
    }
    if (sub == "project") {
        if (!s.morphProject()) throw Fail("store a morph target first");
        return "every point brought onto the stored shape";
    }
    if (sub == "info") {
        if (t.morphTarget.empty()) return "no morph target";
        return fmt("morph target of level %d, %zu points%s", t.morphLevel + 1, t.morphTarget.size(),
                   s.morphUsable() ? "" : " (go to that level to use it)");
    }
    if (sub == "delete") {
        if (!s.morphDelete()) throw Fail("there is no morph target");
        return "morph target deleted";
    }
    if (!s.morphUsable())
        throw Fail(t.morphTarget.empty() ? "there is no morph target. Run morph store first"
                                         : "the morph target belongs to another level or an older shape of this subtool");
    if (sub == "switch") {
        s.morphSwitch();
        return "switched: the model has the stored shape, and the shape it had is stored";
    }
    if (sub == "blend") {
        if (a.count() != 2) usage("morph blend amount   (100 = all the way to the stored shape)");
        // The amount is a percentage held to -200 to 200 and passed on as a fraction: 50 becomes
        // 0.5, and 300 is held to 200 and becomes 2. The reply prints the held value, not the
        // typed one.
        const float amount = std::clamp(a.num(2), -200.0f, 200.0f);
        s.morphBlend(amount / 100);
        return fmt("moved %.0f%% of the way to the morph target", double(amount));
    }
    throw Fail("expected store, switch, delete, blend or info");
}

std::string wordContact(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1) usage(kContactUsage);
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string sub = lower(a.words[1]);
    if (sub == "delete") {
        s.contactDelete();
        return "contact points deleted";
    }
    if (sub == "strength") {
        if (a.count() != 2) usage("contact strength 0-100");
        // Typed as a percentage, kept as a fraction from 0 to 1: 40 is stored as 0.4 and 250 as 1.
        t.contactStrength = std::clamp(a.num(2) / 100, 0.0f, 1.0f);
        // The strength is written straight into the subtool, so the change has to be flagged here.
        // The new and open words read this flag before they drop a project.
        s.modified = 1;
        return fmt("strength %.0f", double(t.contactStrength * 100));
    }
    if (sub == "apply") {
        const int n = s.contactApply();
        if (n == 0) throw Fail("there are no contact points");
        return fmt("the subtool follows by %d contact point(s)", n);
    }
    if (a.count() != 4) usage(kContactUsage);
    // Contacts are 1 to 3 for the user and 0 to 2 in the contacts array. The range check must stay
    // ahead of both uses of n - 1.
    const int n = wholeNumber(a.num(1));
    if (n < 1 || n > 3) throw Fail("contact 1, 2 or 3");
    const vec3 p = a.v3(2);
    if (!s.contactSet(n - 1, p)) throw Fail("there is no other shown subtool to tie to");
    return fmt("contact %d tied to subtool %d", n, int(t.contacts[size_t(n - 1)].other) + 1);
}

std::string wordHd(ScriptEnv& env, const Args& a)
{
    if (a.count() < 1) usage(kHdUsage);
    SubTool& t = tool(env);
    Scene& s = *env.scene;
    const std::string sub = lower(a.words[1]);
    if (sub == "divide") {
        // A negative result means the subtool was refused; otherwise it is the number of HD levels
        // for the reply.
        const int n = hd::addLevel(t);
        if (n < 0) throw Fail("Geometry HD works on a subtool with one level");
        s.modified = 1;
        return fmt("%d HD level(s)", n);
    }
    if (sub != "sculpt") usage(kHdUsage);
    if (a.count() < 4) usage(kHdUsage);
    if (t.hdLevels < 1) throw Fail("add an HD level first (hd divide)");
    const bool square = lower(a.words.back()) == "square";
    // Word 5 may be the level or already the word square. "hd sculpt 0 0 1 square" works on the
    // deepest HD level, while "hd sculpt 0 0 1 2 square" works on level 2.
    const int level = a.count() >= 5 && lower(a.words[5]) != "square" ? wholeNumber(a.num(5)) : int(t.hdLevels);
    const vec3 p = a.v3(2);
    // Used only to cap the level named in the reply: with 3 HD levels and 5 typed, sculptHD is
    // given 5 and the reply says 3.
    const int levels = t.hdLevels;
    const int n = s.sculptHD(p, level, !square, hd::kBudget);
    if (n == 0) throw Fail("nothing to divide there");
    return fmt("%d points added round the point (HD level %d)", n, std::min(levels, level));
}
