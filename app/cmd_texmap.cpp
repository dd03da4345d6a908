// The texture-map and paint commands: new maps of seven kinds, the map's
// switches and thumbnail, the copy into the Library's textures, seam
// mending, fills, PNG files and MorvPaint from the map or the polygroups.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app.h"

namespace
{

// One command that makes a new map. `word` is what scene.texNew receives to choose the picture,
// while label and help are only shown, so a label can be reworded without changing the map made.
struct Row
{
    const char* label;
    const char* word;
    const char* help;
};

const Row mk[] = {
    {"Texture Map New From MorvPaint", "morvpaint",
     "A new texture map with the subtool's MorvPaint colours on it, UV Map Size wide and high. It needs a UV map "
     "(Tool > UV Map > Create: PUVTiles suits this)"},
    {"Texture Map New From Masking", "mask",
     "A new texture map of the mask: white where the subtool is open, dark where it is masked"},
    {"Texture Map New From UV Map", "uvmap",
     "A new texture map that shows the map itself: redder to the right of the picture, greener toward its top"},
    {"Texture Map New From UV Check", "uvcheck",
     "A new texture map with a checker of tinted squares: on the model it shows where the map stretches and which "
     "way up it lies"},
    {"Texture Map New From Vertex Order", "vertexorder",
     "A new texture map coloured by the order of the points, blue for the first to red for the last"},
    {"Texture Map New From Poly Order", "polyorder",
     "A new texture map coloured by the order of the polygons, blue for the first to red for the last"},
};

// Base colours of the six materials, by material index.
const vec3 base[6] = {{0.6f, 0.17f, 0.13f}, {0.52f, 0.52f, 0.54f}, {0.86f, 0.85f, 0.83f},
                      {0.42f, 0.44f, 0.48f}, {0.8f, 0.8f, 0.8f},    {0.4f, 0.43f, 0.5f}};

const char* const kNoMapOn =
    "This subtool has no texture map yet. Tool > Texture Map > New From MorvPaint makes one from its colours.";
const char* const kNoMap = "This subtool has no texture map yet.";
const char* const kNoMapClone = "This subtool has no texture map to clone.";

// The stamp the thumbnail was last made from; shared by all subtools.
int shown = 0;

}  // namespace

// The commands keep copies of the small helpers below and look up the active subtool on every use,
// so they follow a change of subtool without being rebuilt. Work on the picture itself is left to
// Scene, whose answer goes to reportStatus; switches change the map's fields here and then mark
// the subtool changed.
void App::addTexMapCommands()
{
    auto button = [this](const char* label, const char* icon, const char* help, std::function<void()> action,
                         std::function<bool()> checked = nullptr) -> Command& {
        // Hands the command back by reference so that the thumbnail can attach its iconFn. A
        // command without a `checked` function gets an empty one.
        Command& c = add("Tool", label, "", 0, std::move(action), std::move(checked));
        c.icon = icon;
        c.help = help;
        return c;
    };
    // The active subtool when it holds a texture map.
    auto mapped = [this]() -> SubTool* {
        // Null stands for both cases, no active subtool and one without a map, so callers need a
        // single test.
        SubTool* t = scene.activeTool();
        return t && hasTexMap(t->texMap) ? t : nullptr;
    };
    // Raises the error window and sets the status line. The thumbnail command uses setStatus
    // alone, so clicking an empty thumbnail opens no window.
    auto noMap = [this](const char* text) {
        errorText = text;
        openError = true;
        setStatus(text);
    };
    // Called after the field is changed, so whatever is rebuilt for the subtool finds the new
    // value.
    auto refresh = [](SubTool& t) { t.markAllChanged(); };

    for (const Row& r : mk)
    {
        // A copy the action can own, as the loop's `r` is gone by the time the button is pressed.
        const std::string word = r.word;
        button(r.label, "image", r.help, [this, word] { reportStatus(scene.texNew(word)); });
    }
    button("Texture Map New Txtr", "new", "A new, white texture map for this subtool, UV Map Size wide and high",
           [this] { reportStatus(scene.texNew("blank")); });
    button(
        "Texture Map On", "eye", "Shows the subtool's texture map on it, in place of its MorvPaint colours",
        [=] {
            SubTool* t = mapped();
            if (!t)
                return noMap(kNoMapOn);
            // Only the switch flips: map and paint are both kept, and turning it off brings the
            // MorvPaint colours back.
            t->texMap.on = !t->texMap.on;
            refresh(*t);
            setStatus(t->texMap.on ? "The texture map shows on the model"
                                   : "The texture map is not shown: the MorvPaint colours are");
        },
        [=] {
            const SubTool* t = mapped();
            return t && t->texMap.on;
        });
    // Made without an icon name, because iconFn below supplies one each time. The reference is
    // used before the next command is added.
    Command& thumb = button("Texture Map Thumbnail", "", "The subtool's texture map", [=] {
        const SubTool* t = mapped();
        if (!t)
            return setStatus("This subtool has no texture map yet");
        setStatus("This subtool's texture map: " + std::to_string(t->texMap.width) + " x " +
                  std::to_string(t->texMap.height) + " pixels");
    });
    // Returns an icon name and, when the map has changed, rebuilds the picture behind it first.
    // Without a map it falls back to the plain "image" icon and leaves the cached texture alone.
    thumb.iconFn = [=]() -> std::string {
        const SubTool* t = mapped();
        if (!t)
            return "image";
        auto it = thumbs.find("texmap");
        // Both tests are needed: the stamp tells whether the picture is up to date, and the lookup
        // whether there is a texture at all. The cache has a single slot, so going to a subtool
        // whose map has another stamp rebuilds it.
        if (t->texMap.stamp == shown && it != thumbs.end())
            return "thumb:texmap";
        shown = t->texMap.stamp;
        // Four bytes a pixel, red, green, blue and alpha: 36864 bytes in all.
        std::vector<uint8_t> px(96 * 96 * 4);
        for (int r = 0; r < 96; ++r)
            for (int i = 0; i < 96; ++i)
            {
                // The half steps sample the middle of each pixel. Rows count downward while the
                // map's second coordinate grows upward, hence the 1 minus: row 0 reads at about
                // 0.995, the top, and row 95 at about 0.005. Without it the thumbnail would be
                // upside down.
                const vec3 c = Scene::texAt(t->texMap, (float(i) + 0.5f) / 96, 1 - (float(r) + 0.5f) / 96);
                uint8_t* p = px.data() + (size_t(r) * 96 + size_t(i)) * 4;
                // Scales 0..1 to a byte and drops the fraction, so 0.5 becomes 127. Alpha is
                // always 255: a transparent map still has a solid thumbnail.
                p[0] = uint8_t(c.x * 255);
                p[1] = uint8_t(c.y * 255);
                p[2] = uint8_t(c.z * 255);
                p[3] = 255;
            }
        // Deleting needs an earlier texture and a current OpenGL context, as GL calls without one
        // are not valid.
        if (it != thumbs.end() && it->second != 0 && glfwGetCurrentContext())
        {
            const GLuint old = it->second;
            // Freed before the entry is overwritten, since the old texture's number would be lost
            // after that.
            glDeleteTextures(1, &old);
        }
        thumbs["texmap"] = makeTexture(px.data(), 96, 96);
        return "thumb:texmap";
    };
    button("Texture Map Clone Txtr", "duplicate",
           "Copies the texture map into the Texture palette (256 pixels), where the Paint brush can use it as its "
           "texture",
           [=] {
               const SubTool* t = mapped();
               if (!t)
                   return noMap(kNoMapClone);
               // Shared ownership, because the library entry and the brush both refer to this one
               // image.
               auto img = std::make_shared<BrushImage>();
               img->name = t->name + " map";
               img->width = img->height = 256;
               // The grey part is 1 everywhere; the picture itself is carried by the colours.
               img->grey.assign(256 * 256, 1.0f);
               img->color.resize(256 * 256);
               // Takes one sample for each target pixel, flipped as for the thumbnail, whatever
               // the size of the map. A map 1024 wide gives one sample for every 4 by 4 block, so
               // finer detail is lost.
               for (int r = 0; r < 256; ++r)
                   for (int i = 0; i < 256; ++i)
                       img->color[size_t(r) * 256 + size_t(i)] =
                           Scene::texAt(t->texMap, (float(i) + 0.5f) / 256, 1 - (float(r) + 0.5f) / 256);
               const std::string name = img->name;
               // The name is the key. Cloning again, or from another subtool of the same name,
               // replaces the earlier entry and puts the new one at the end, so repeated clones do
               // not pile up.
               auto same = std::find_if(libTextures.begin(), libTextures.end(),
                                        [&](const LibImage& e) { return e.name == name; });
               if (same != libTextures.end())
                   libTextures.erase(same);
               libTextures.push_back(LibImage{name, "", img});
               imageThumb("texture:" + name, *img);
               // The brush takes the new image at once; otherwise it could go on using the one
               // from the entry just replaced.
               brush.texture = img;
               setStatus("The texture map is in the Texture palette as \"" + name +
                         "\" and is the Paint brush's texture now");
           });
    button("Texture Map Fix Seam", "apply",
           "Carries the colours of the map's polygons outward over the gaps between them, so no line of the "
           "background shows on the model where two tiles of the map meet",
           [this] { reportStatus(scene.texFixSeam()); });
    button(
        "Texture Map Transparent", "check", "The model is not drawn where its texture map is pure black: a cut-out",
        [=] {
            SubTool* t = mapped();
            if (!t)
                return noMap(kNoMap);
            t->texMap.transparent = !t->texMap.transparent;
            // The stamp stays as it was, since the picture is the same and the thumbnail need not
            // be rebuilt.
            refresh(*t);
        },
        [=] {
            const SubTool* t = mapped();
            return t && t->texMap.transparent;
        });
    button(
        "Texture Map Antialiased", "check",
        "On: the picture is smoothed between its pixels. Off: every pixel shows as a sharp square",
        [=] {
            SubTool* t = mapped();
            if (!t)
                return noMap(kNoMap);
            t->texMap.antialiased = !t->texMap.antialiased;
            // A new stamp no longer matches the one the thumbnail was made from, so the next
            // iconFn call samples the map again with the new setting.
            t->texMap.stamp = Scene::nextStamp();
            refresh(*t);
        },
        [=] {
            const SubTool* t = mapped();
            return t && t->texMap.antialiased;
        });
    button("Texture Map FillColor", "fill", "Fills the whole texture map with the picked colour",
           [this] { reportStatus(scene.texFill("color", brush.color, secondColor)); });
    // Takes the same two colours as FillColor; the first argument decides how they are used.
    button("Texture Map FillGrad", "fill",
           "Fills the texture map with a gradient: the main colour at the top of the picture, the second colour at "
           "the bottom",
           [this] { reportStatus(scene.texFill("gradient", brush.color, secondColor)); });
    button("Texture Map Fill Mat", "fill", "Fills the texture map with the colour of the material in use", [this] {
        // base has six entries, so the material number is held to 0..5: a 9 would use the last
        // colour and a negative number the first.
        const int m = std::clamp(int(view.material), 0, 5);
        reportStatus(scene.texFill("material", base[m], secondColor));
    });
    button("Texture Map Export", "export",
           "Saves the texture map as a PNG picture, to paint on in another program or to use with the exported model",
           [this] {
               // The filter is a list of label and pattern pairs, each ended by a zero and the
               // whole by an extra one. It has to travel as a raw pointer, since building a
               // std::string from it would stop at the first zero. The export runs only once a
               // path is handed to the callback.
               askPath(true, "Save the texture map", "PNG picture\0*.png\0\0", "png",
                       [this](const std::string& path) { reportStatus(scene.texExport(path)); });
           });
    button("Texture Map Import", "import", "A picture file becomes this subtool's texture map", [this] {
        // false asks for a file to open, where Export passes true to save one. The five patterns
        // share one label, separated by semicolons.
        askPath(false, "Open a picture as the texture map", "Pictures\0*.png;*.jpg;*.jpeg;*.bmp;*.tga\0\0", "png",
                [this](const std::string& path) { reportStatus(scene.texImport(path)); });
    });
    button("MorvPaint From Texture", "showpaint",
           "Every point takes the colour of the texture map where the UV map puts it: the picture becomes MorvPaint",
           [this] {
               reportStatus(scene.texToPaint());
               // Turns the paint display on after the transfer, whatever it reported, so the
               // result can be seen.
               view.paint = 1;
           });
    button("MorvPaint From Polygroups", "showgroups", "Paints every polygroup in a colour of its own", [this] {
        // Works from the polygroups alone, so unlike the command above it does not involve the
        // texture map.
        reportStatus(scene.groupsToPaint());
        view.paint = 1;
    });
}
