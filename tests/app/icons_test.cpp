// The icon language, the icon table and the drawing of icons, badges and
// command icons.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "app/app.h"
#include "app/icons.h"

namespace
{
// An interface context inside a frame with one window whose draw list the
// tests draw into, without antialiasing so that vertices sit exactly where
// the geometry says.
struct Frame
{
    ImDrawList* list = nullptr;

    Frame()
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("icons", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        list = ImGui::GetWindowDrawList();
        list->Flags = ImDrawListFlags_None;
    }
    ~Frame()
    {
        ImGui::End();
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }

    // Vertices and commands added by f.
    template <class F>
    int vertsOf(F&& f)
    {
        const int before = list->VtxBuffer.Size;
        f();
        return list->VtxBuffer.Size - before;
    }
};

struct Box
{
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

Box boxFrom(const ImDrawList* list, int from)
{
    Box b;
    for (int i = from; i < list->VtxBuffer.Size; ++i) {
        const ImVec2 p = list->VtxBuffer[i].pos;
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

// Draw commands from index `from` on that draw with texture tex.
int texturedFrom(const ImDrawList* list, int from, intptr_t tex)
{
    int n = 0;
    for (int i = std::max(0, from); i < list->CmdBuffer.Size; ++i)
        n += list->CmdBuffer[i].TextureId == reinterpret_cast<ImTextureID>(tex) && list->CmdBuffer[i].ElemCount > 0;
    return n;
}

std::set<ImU32> coloursFrom(const ImDrawList* list, int from)
{
    std::set<ImU32> c;
    for (int i = from; i < list->VtxBuffer.Size; ++i) c.insert(list->VtxBuffer[i].col);
    return c;
}
}  // namespace

TEST(IconLanguage, ParsesOperations)
{
    struct Case
    {
        const char* def;
        size_t ops;
        char kind;       // of the first operation
        bool accent;
        std::vector<float> nums;
        const char* text;
    };
    const Case cases[] = {
        {"c 12 12 9", 1, 'c', false, {12, 12, 9}, ""},
        {"!d 9 12 3", 1, 'd', true, {9, 12, 3}, ""},
        {"l 1 2 3", 1, 'l', false, {1, 2, 3}, ""},                 // a lone number is kept, drawn as nothing
        {"c 12 x 12 .5e1", 1, 'c', false, {12, 12, 5}, "x"},        // words that are not numbers become text
        {"r 1 2 3 4px y", 1, 'r', false, {1, 2, 3}, "4pxy"},         // joined with no separator
        {"t 12 12 ?", 1, 't', false, {12, 12}, "?"},
        {"t 12 12 5", 1, 't', false, {12, 12}, "5"},                // a third number is text
        {"t 12 12 A 3 b", 1, 't', false, {12, 12}, "A3b"},
        {";;!;c 1 2 3;", 1, 'c', false, {1, 2, 3}, ""},             // empty pieces and a lone '!' are skipped
        {"z 1 2;c 3 4 5", 2, 'z', false, {1, 2}, ""},               // unknown letters are kept
        {" c 1 2 3", 1, ' ', false, {1, 2, 3}, "c"},                // pieces are not trimmed
        {"", 0, 0, false, {}, ""},
    };
    for (const Case& c : cases) {
        const std::vector<icons::Op> ops = icons::parse(c.def);
        ASSERT_EQ(ops.size(), c.ops) << c.def;
        if (ops.empty()) continue;
        EXPECT_EQ(ops[0].kind, c.kind) << c.def;
        EXPECT_EQ(ops[0].accent, c.accent) << c.def;
        EXPECT_EQ(ops[0].nums, c.nums) << c.def;
        EXPECT_EQ(ops[0].text, c.text) << c.def;
    }
}

TEST(IconLanguage, TooFewNumbersDrawNothing)
{
    Frame f;
    const char* nothing[] = {"a 12 12 6 0", "b 1 2 3", "c 12 12", "d 1 1", "e 1 2 3", "f 1 2 3 4", "l 1 2",
                             "p", "r 1 2 3", "t 12 12", "t 12", "z 1 2 3 4", "q"};
    for (const char* def : nothing) {
        EXPECT_EQ(f.vertsOf([&] { icons::drawOps(f.list, icons::parse(def), ImVec2(0, 0), 24, ~0u, ~0u); }), 0)
            << def;
    }
    const char* something[] = {"a 12 12 6 0 90", "b 1 2 3 4", "c 12 12 3", "d 1 1 1", "e 1 2 3 4",
                               "f 1 2 3 4 5 1", "l 1 2 3 4", "r 1 2 3 4", "t 12 12 T"};
    for (const char* def : something) {
        EXPECT_GT(f.vertsOf([&] { icons::drawOps(f.list, icons::parse(def), ImVec2(0, 0), 24, ~0u, ~0u); }), 0)
            << def;
    }
    // At most 24 points: a 30-point list draws like its first 24.
    std::string long30 = "l", long24 = "l";
    for (int i = 0; i < 30; ++i) {
        const std::string pt = " " + std::to_string(i) + " " + std::to_string(i % 2);
        long30 += pt;
        if (i < 24) long24 += pt;
    }
    EXPECT_EQ(f.vertsOf([&] { icons::drawOps(f.list, icons::parse(long30), ImVec2(0, 0), 24, ~0u, ~0u); }),
              f.vertsOf([&] { icons::drawOps(f.list, icons::parse(long24), ImVec2(0, 0), 24, ~0u, ~0u); }));
}

TEST(IconTable, HoldsEveryIconOnce)
{
    const auto& t = icons::table::t();
    EXPECT_EQ(t.size(), size_t(icons::kDefCount));
    EXPECT_EQ(&t, &icons::table::t());  // built once
    for (const icons::Def& d : icons::kDefs) {
        ASSERT_TRUE(t.count(d.name)) << d.name;
        EXPECT_FALSE(t.at(d.name).empty()) << d.name;
        for (const icons::Op& op : t.at(d.name))
            EXPECT_NE(std::string("abcdeflprt").find(op.kind), std::string::npos) << d.name;
    }
    EXPECT_EQ(std::string(icons::kDefs[0].name), "new");
    EXPECT_EQ(std::string(icons::kDefs[icons::kDefCount - 1].name), "generic");

    struct Case
    {
        const char* name;
        bool known;
    };
    const Case cases[] = {{"save", true},        {"save:2", true},   {"mirror:X", true}, {"viewcube:F", true},
                          {"nosuch", false},     {"nosuch:save", false}, {":save", false}, {"", false},
                          {"Save", false},       {"generic", true}};
    for (const Case& c : cases) EXPECT_EQ(icons::exists(c.name), c.known) << c.name;
}

TEST(IconDrawing, UnknownNamesDrawTheDotAndBadgesDrawOnTop)
{
    Frame f;
    const ImU32 line = 0xffe8e6e6, accent = 0xff1f73ed;
    int from = f.list->VtxBuffer.Size;
    EXPECT_TRUE(icons::draw(f.list, "generic", ImVec2(10, 10), 24, line, accent));
    const int dot = f.list->VtxBuffer.Size - from;
    from = f.list->VtxBuffer.Size;
    EXPECT_FALSE(icons::draw(f.list, "nosuch", ImVec2(10, 10), 24, line, accent));
    EXPECT_EQ(f.list->VtxBuffer.Size - from, dot);

    // The badge: a dark plate in the lower right corner and the text in the
    // accent colour, also over the stand-in dot.
    for (const char* name : {"save:2", "nosuch:2"}) {
        const std::string base = std::string(name).substr(0, std::string(name).find(':'));
        const int bare = f.vertsOf([&] { icons::draw(f.list, base, ImVec2(100, 100), 30, line, accent); });
        from = f.list->VtxBuffer.Size;
        icons::draw(f.list, name, ImVec2(100, 100), 30, line, accent);
        const int all = f.list->VtxBuffer.Size - from;
        ASSERT_GT(all, bare) << name;
        const int badgeFrom = from + bare;
        const std::set<ImU32> cols = coloursFrom(f.list, badgeFrom);
        EXPECT_TRUE(cols.count(0xdc1a1818)) << name;
        EXPECT_TRUE(cols.count(accent)) << name;
        const Box b = boxFrom(f.list, badgeFrom);
        EXPECT_FLOAT_EQ(b.x1, 130) << name;
        EXPECT_FLOAT_EQ(b.y1, 130) << name;
        EXPECT_GT(b.x0, 115) << name;  // a small plate in the corner
        EXPECT_GT(b.y0, 112) << name;
    }

    // Accent operations take the accent colour, the rest the line colour.
    from = f.list->VtxBuffer.Size;
    icons::draw(f.list, "slider", ImVec2(0, 0), 24, line, accent);
    EXPECT_EQ(coloursFrom(f.list, from), (std::set<ImU32>{line, accent}));
    from = f.list->VtxBuffer.Size;
    icons::draw(f.list, "play", ImVec2(0, 0), 24, line, accent);
    EXPECT_EQ(coloursFrom(f.list, from), (std::set<ImU32>{accent}));
}

TEST(IconDrawing, LineWidthAndGridUnitFollowTheSize)
{
    Frame f;
    // "minimize" is one line from (5, 18) to (19, 18).
    struct Case
    {
        float size;
        float x0, x1, y, halfWidth;
    };
    const Case cases[] = {
        {12, 2.5f, 9.5f, 9, 0.5f},       // unit 0.5, width 1
        {30, 6.25f, 23.75f, 22.5f, 1},    // unit 1.25, width 2
        {48, 10, 38, 36, 1.6f},           // unit 2, width 3.2
    };
    for (const Case& c : cases) {
        const int from = f.list->VtxBuffer.Size;
        icons::draw(f.list, "minimize", ImVec2(100, 200), c.size, ~0u, ~0u);
        const Box b = boxFrom(f.list, from);
        EXPECT_NEAR(b.x0, 100 + c.x0, 1e-3) << c.size;
        EXPECT_NEAR(b.x1, 100 + c.x1, 1e-3) << c.size;
        EXPECT_NEAR(b.y0, 200 + c.y - c.halfWidth, 1e-3) << c.size;
        EXPECT_NEAR(b.y1, 200 + c.y + c.halfWidth, 1e-3) << c.size;
    }

    // "help" centres its "?" in the circle.
    const int from = f.list->VtxBuffer.Size;
    icons::drawOps(f.list, icons::parse("t 12 12 ?"), ImVec2(0, 0), 48, ~0u, ~0u);
    const Box q = boxFrom(f.list, from);
    EXPECT_NEAR((q.x0 + q.x1) / 2, 24, 3);
    EXPECT_NEAR((q.y0 + q.y1) / 2, 24, 4);
    EXPECT_GT(q.y1 - q.y0, 0.3f * 48 * 0.62f);
}

TEST(IconDrawing, CommandIconsAndThumbnails)
{
    Frame f;
    App app;
    app.thumbs["brush:Clay"] = 77;
    app.thumbs["alpha:Empty"] = 0;
    Command c;

    // A thumbnail with a texture: one rounded picture, nothing else.
    c.icon = "thumb:brush:Clay";
    const int cmds = f.list->CmdBuffer.Size;
    int from = f.list->VtxBuffer.Size;
    app.drawIcon(f.list, c, ImVec2(10, 20), 40, 0xffe8e6e6);
    EXPECT_EQ(texturedFrom(f.list, cmds - 1, 77), 1);
    Box b = boxFrom(f.list, from);
    EXPECT_FLOAT_EQ(b.x0, 10);
    EXPECT_FLOAT_EQ(b.y0, 20);
    EXPECT_FLOAT_EQ(b.x1, 50);
    EXPECT_FLOAT_EQ(b.y1, 60);
    EXPECT_GT(f.list->VtxBuffer.Size - from, 4);  // rounded corners
    EXPECT_EQ(coloursFrom(f.list, from), (std::set<ImU32>{0xffffffff}));

    // Thumbnails without a texture, or not made at all, show the dot.
    const int dot = f.vertsOf([&] { icons::draw(f.list, "generic", ImVec2(10, 20), 40, 0xffe8e6e6, 0xff1f73ed); });
    for (const char* icon : {"thumb:alpha:Empty", "thumb:texmap"}) {
        c.icon = icon;
        from = f.list->VtxBuffer.Size;
        app.drawIcon(f.list, c, ImVec2(10, 20), 40, 0xffe8e6e6);
        EXPECT_EQ(f.list->VtxBuffer.Size - from, dot) << icon;
        EXPECT_EQ(texturedFrom(f.list, cmds - 1, 77), 1) << icon;  // still only the picture above
    }

    // The icon callback wins over the stored name; vector icons get the
    // accent orange.
    c.icon = "generic";
    c.iconFn = [] { return std::string("play"); };
    from = f.list->VtxBuffer.Size;
    app.drawIcon(f.list, c, ImVec2(0, 0), 24, 0xffe8e6e6);
    EXPECT_EQ(coloursFrom(f.list, from), (std::set<ImU32>{0xff1f73ed}));
}
