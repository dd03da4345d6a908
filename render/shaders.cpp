// The four GLSL programs, their compilation, and the renderer's start.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstring>

#include "render/render.h"

// The order matches the branches of material() in the mesh fragment shader, so a reordering has to
// be made in both places. Number 4 has no branch there: it takes the final else and is then drawn
// unlit, as its plain base colour.
const char* const kMaterialNames[6] = {"Red Wax", "Gray Morv", "White (Paint)", "Metal", "Flat Color", "Stone"};

namespace render {

// Normals and positions go to view space, where the eye is the origin, so the fragment stage can
// use -vP as the direction to the eye. mat3(uView) is right for normals only while the view matrix
// holds no uneven scale. texVertexSource() rewrites the five output names by text search, so
// renaming one here means changing it there too.
const char* const kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNrm;
layout(location = 2) in vec3 aCol;
layout(location = 3) in float aMask;
layout(location = 4) in float aLit;
uniform mat4 uMVP;
uniform mat4 uView;
out vec3 vN;
out vec3 vC;
out float vM;
out vec3 vP;
out float vL;
void main()
{
    vN = mat3(uView) * aNrm;
    vC = aCol;
    vM = aMask;
    vP = (uView * vec4(aPos, 1.0)).xyz;
    vL = aLit;
    gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

// Sits between the renamed vertex outputs (q...) and the fragment inputs (v...), adding
// barycentric weights that are 1 at their own corner and 0 at the other two. gl_PrimitiveID has to
// be written here: once a geometry stage is present, the fragment stage sees only what that stage
// stores, and it needs the number to find its face.
const char* const kTexGeometry = R"(#version 330 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec3 qN[];
in vec3 qC[];
in float qM[];
in vec3 qP[];
in float qL[];
out vec3 vN;
out vec3 vC;
out float vM;
out vec3 vP;
out float vL;
out vec3 vBary;
void main()
{
    for (int i = 0; i < 3; ++i)
    {
        vN = qN[i];
        vC = qC[i];
        vM = qM[i];
        vP = qP[i];
        vL = qL[i];
        vBary = vec3(i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0);
        gl_Position = gl_in[i].gl_Position;
        gl_PrimitiveID = gl_PrimitiveIDIn;
        EmitVertex();
    }
    EndPrimitive();
}
)";

// Face lookups assume exactly two triangles per face, drawn in face order: triangles 6 and 7 both
// give face 3. The UV buffer holds four corners in two texels per face; the even triangle uses
// corners 0, 1, 2 and the odd one 0, 2, 3. Base colour is built in order: material, paint, texture
// (which replaces it), then 78% group colour. White vertex colour leaves the material showing, and
// a distance of 0.4 from white is already full paint. For strands vN is the direction along the
// hair, not a surface normal.
const char* const kMeshFragment = R"(#version 330 core
in vec3 vN;
in vec3 vC;
in float vM;
in vec3 vP;
in float vL;
#ifdef TEXMAP
in vec3 vBary;
uniform samplerBuffer uUvTex;
uniform sampler2D uTexMap;
uniform int uTexOn;
uniform int uTexClear;
#endif
uniform int uMat;
uniform int uPaint;
uniform int uMaskOn;
uniform float uDim;
uniform int uFlat;
uniform int uStudio;
uniform int uGroups;
uniform samplerBuffer uGroupTex;
uniform int uGhost;
uniform float uAlpha;
uniform int uStrand;
out vec4 o;

const vec3 L1 = normalize(vec3(-0.45, 0.65, 0.62));
const vec3 L2 = normalize(vec3(0.7, 0.15, 0.35));
const vec3 L3 = normalize(vec3(0.0, -0.8, 0.3));

void material(int m, out vec3 base, out vec3 specCol, out float gloss, out float spec, out float rim)
{
    if (m == 0) { base = vec3(0.60, 0.17, 0.13); specCol = vec3(1.0, 0.82, 0.75); gloss = 28.0; spec = 0.45; rim = 0.25; }
    else if (m == 1) { base = vec3(0.52, 0.52, 0.54); specCol = vec3(1.0); gloss = 18.0; spec = 0.18; rim = 0.12; }
    else if (m == 2) { base = vec3(0.86, 0.85, 0.83); specCol = vec3(1.0); gloss = 22.0; spec = 0.12; rim = 0.08; }
    else if (m == 3) { base = vec3(0.42, 0.44, 0.48); specCol = vec3(1.0, 0.98, 0.95); gloss = 70.0; spec = 1.1; rim = 0.5; }
    else if (m == 5) { base = vec3(0.40, 0.43, 0.50); specCol = vec3(0.85, 0.9, 1.0); gloss = 14.0; spec = 0.10; rim = 0.10; }
    else { base = vec3(0.80); specCol = vec3(0.0); gloss = 1.0; spec = 0.0; rim = 0.0; }
}

void main()
{
    vec3 N = normalize(vN);
    if (!gl_FrontFacing)
        N = -N;
    // The derivative normal already faces the eye on either side.
    if (uFlat == 1)
        N = normalize(cross(dFdx(vP), dFdy(vP)));
    vec3 V = normalize(-vP);
    vec3 base, specCol;
    float gloss, specK, rimK;
    material(uMat, base, specCol, gloss, specK, rimK);
    if (uPaint == 1)
    {
        float k = clamp(2.5 * length(vec3(1.0) - vC), 0.0, 1.0);
        base = mix(base, vC, k);
    }
    int face = gl_PrimitiveID / 2;
#ifdef TEXMAP
    if (uTexOn == 1)
    {
        vec4 qa = texelFetch(uUvTex, 2 * face);
        vec4 qb = texelFetch(uUvTex, 2 * face + 1);
        bool first = (gl_PrimitiveID & 1) == 0;
        vec2 uv = vBary.x * qa.xy + vBary.y * (first ? qa.zw : qb.xy) + vBary.z * (first ? qb.xy : qb.zw);
        vec3 tx = texture(uTexMap, uv).rgb;
        if (uTexClear == 1 && tx.r + tx.g + tx.b < 0.012)
            discard;
        base = tx;
    }
#endif
    if (uGroups == 1)
        base = mix(base, texelFetch(uGroupTex, face).rgb, 0.78);
    vec3 col;
    if (uStrand == 1 && uMat != 4)
    {
        vec3 T = normalize(vN);
        float t1 = dot(T, L1), t2 = dot(T, L2);
        float d1 = sqrt(max(1.0 - t1 * t1, 0.0));
        float d2 = sqrt(max(1.0 - t2 * t2, 0.0)) * 0.22;
        vec3 H = normalize(L1 + V);
        float th = dot(T, H);
        float s = sqrt(max(1.0 - th * th, 0.0));
        float wide = pow(s, 14.0) * 0.30;
        float tight = pow(s, 90.0) * 0.28;
        float facing = mix(0.4, 1.0, smoothstep(-0.7, 0.3, t1));
        col = (base * (0.16 + d1 * 0.92 * facing + d2) + ((base * 1.6 + 0.08) * wide + vec3(1.0, 0.96, 0.9) * tight) * facing) * vL;
    }
    else if (uMat == 4)
    {
        col = base;
    }
    else
    {
        float d1 = max(dot(N, L1) * 0.6 + 0.4, 0.0);
        d1 *= d1;
        float d2 = max(dot(N, L2), 0.0) * 0.28;
        float d3 = max(dot(N, L3), 0.0) * 0.10;
        vec3 H = normalize(L1 + V);
        float spec = pow(max(dot(N, H), 0.0), gloss) * specK;
        float fres = pow(1.0 - max(dot(N, V), 0.0), 3.0);
        vec3 rimCol = uMat == 3 ? vec3(0.8, 0.9, 1.0) : base + 0.25;
        col = base * (0.10 + 0.95 * d1 + d2 + d3) + specCol * spec + fres * rimK * rimCol;
        if (uMat == 3)
        {
            float sky = max(N.y * 0.5 + 0.5, 0.0);
            col += base * sky * sky * 0.5;
        }
    }
    if (uMaskOn == 1)
        col = mix(col, col * 0.28 + 0.02, clamp(vM, 0.0, 1.0));
    if (uStudio == 1 && uStrand == 0)
        col *= vL;
    col *= uDim;
    if (uGhost == 1)
    {
        float l = dot(col, vec3(0.3, 0.6, 0.1));
        col = mix(vec3(l), vec3(0.60, 0.64, 0.70), 0.45) * 0.85;
    }
    o = vec4(pow(max(col, vec3(0.0)), vec3(1.0 / 1.12)), uAlpha);
}
)";

// Makes one triangle from the vertex number alone, with no buffer. Numbers 0, 1, 2 give p = (0,0),
// (2,0), (0,2), so the clip corners are (-1,-1), (3,-1), (-1,3), which cover the whole viewport
// while uv runs 0 to 1 across it. Depth 0.999 lies just before the far plane.
const char* const kBackVertex = R"(#version 330 core
out vec2 uv;
void main()
{
    vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
    uv = p;
    gl_Position = vec4(2.0 * p - 1.0, 0.999, 1.0);
}
)";

// uv.y grows upwards, so the plain gradient is dark at the bottom and lighter at the top. The
// studio variant darkens outwards from a point slightly above the middle.
const char* const kBackFragment = R"(#version 330 core
in vec2 uv;
uniform int uStudio;
out vec4 o;
void main()
{
    vec3 c;
    if (uStudio == 1)
    {
        float d = distance(uv, vec2(0.5, 0.55));
        c = mix(vec3(0.125, 0.13, 0.15), vec3(0.02, 0.021, 0.026), smoothstep(0.05, 0.85, d));
    }
    else
    {
        c = mix(vec3(0.115, 0.118, 0.125), vec3(0.30, 0.31, 0.33), smoothstep(0.0, 1.0, uv.y));
    }
    o = vec4(c, 1.0);
}
)";

// Reads only location 0, the slot that the mesh shader and the grid's vertex array also use for
// positions.
const char* const kFlatVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uMVP;
void main()
{
    gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

const char* const kFlatFragment = R"(#version 330 core
uniform vec4 uColor;
out vec4 o;
void main()
{
    o = uColor;
}
)";

// Gives the mesh vertex outputs the q names that kTexGeometry reads, because that stage needs the
// v names for its own outputs. The search knows nothing of GLSL, so none of the five names may
// occur inside another identifier of the source.
std::string texVertexSource(const std::string& meshVertex)
{
    std::string s = meshVertex;
    for (const char* name : {"vN", "vC", "vM", "vP", "vL"})
    {
        size_t at = s.find(name);
        while (at != std::string::npos)
        {
            // name + 1 skips the leading v, so vN becomes qN. The length stays 2, so the search
            // resumes right behind the replaced text.
            s.replace(at, 2, std::string("q") + (name + 1));
            at = s.find(name, at + 2);
        }
    }
    return s;
}

std::string texFragmentSource(const std::string& meshFragment)
{
    std::string s = meshFragment;
    size_t nl = s.find('\n');
    // GLSL wants #version ahead of everything else, so the define goes in as the second line,
    // where it switches on the TEXMAP blocks.
    s.insert(nl == std::string::npos ? s.size() : nl + 1, "#define TEXMAP\n");
    return s;
}

// Each pair of points is one line: 21 steps of two lines make 42 lines, or 84 points. The lines
// lie in the plane y = 0, one unit apart, and span -10 to 10 in x and z.
std::vector<vec3> gridPoints()
{
    std::vector<vec3> pts;
    pts.reserve(84);
    for (int i = -10; i <= 10; ++i)
    {
        float f = float(i);
        pts.push_back({f, 0, -10});
        pts.push_back({f, 0, 10});
        pts.push_back({-10, 0, f});
        pts.push_back({10, 0, f});
    }
    return pts;
}

}  // namespace render

namespace {

constexpr GLsizei kLogBytes = 2048;

// Compiles one stage; a failure appends the driver's log (or, when the driver
// gives none, a line naming the stage, so that a failure is never silent).
GLuint compileStage(GLenum kind, const char* source, const char* stageName, std::string& error)
{
    GLuint sh = glCreateShader(kind);
    glShaderSource(sh, 1, &source, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[kLogBytes] = {};
        GLsizei len = 0;
        // GL cuts a longer log to fit the buffer, and len leaves out the terminating zero, so
        // exactly the text is appended.
        glGetShaderInfoLog(sh, kLogBytes, &len, log);
        if (len > 0)
            error.append(log, size_t(len));
        else
            error += std::string(stageName) + " shader failed to compile\n";
    }
    // The id is returned after a failed compile too; compile() still tries to link and then
    // releases it.
    return sh;
}

}  // namespace

// Compiles every stage before linking, so one call can collect the messages of several broken
// stages. Success shows only in the error text, not in the returned id.
uint32_t compile(const char* vertex, const char* fragment, std::string& error, const char* geometry)
{
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertex, "vertex", error);
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, "fragment", error);
    GLuint prog = glCreateProgram();
    if (geometry)
    {
        GLuint gs = compileStage(GL_GEOMETRY_SHADER, geometry, "geometry", error);
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        // glCreateShader gives 0 when it cannot make the object; then there is nothing to attach,
        // detach or delete.
        if (gs != 0)
            glAttachShader(prog, gs);
        glLinkProgram(prog);
        if (gs != 0)
        {
            // A shader that is still attached is only marked for deletion, so it is detached
            // first. The linked program keeps its own executable and no longer needs the stage.
            glDetachShader(prog, gs);
            glDeleteShader(gs);
        }
    }
    else
    {
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        glLinkProgram(prog);
    }
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char log[kLogBytes] = {};
        GLsizei len = 0;
        glGetProgramInfoLog(prog, kLogBytes, &len, log);
        if (len > 0)
            error.append(log, size_t(len));
        else
            error += "program failed to link\n";
    }
    glDetachShader(prog, vs);
    glDetachShader(prog, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return prog;
}

// Loading comes first because the GL calls below go through pointers that gladLoadGL fills in.
// compile() only appends to the error text, so the caller must pass it in empty to get true. After
// a shader failure the objects already made stay in the members for shutdown() to delete.
bool Renderer::init(std::string& error)
{
    static const char* kNoGl = "Could not load OpenGL. Daskolin needs a graphics driver with OpenGL 3.3.";
    using GetString = const GLubyte* (*)(GLenum);
    auto getString = reinterpret_cast<GetString>(glfwGetProcAddress("glGetString"));
    // The order of the tests matters: glGetString must be found before it is called, it returns
    // null without a usable context, and the 3.3 flag is set only by gladLoadGL.
    if (!getString || !getString(GL_VERSION) || !gladLoadGL(glfwGetProcAddress) || !GLAD_GL_VERSION_3_3)
    {
        error = kNoGl;
        return false;
    }
    if (const GLubyte* r = glGetString(GL_RENDERER))
        gpuName = reinterpret_cast<const char*>(r);

    // No early exit after a failure, so the error text gathers the messages of all four programs.
    meshProg = compile(render::kMeshVertex, render::kMeshFragment, error, nullptr);
    backProg = compile(render::kBackVertex, render::kBackFragment, error, nullptr);
    flatProg = compile(render::kFlatVertex, render::kFlatFragment, error, nullptr);
    // The textured program is derived from the plain mesh sources, so a shading change made there
    // reaches both.
    std::string tv = render::texVertexSource(render::kMeshVertex);
    std::string tf = render::texFragmentSource(render::kMeshFragment);
    texProg = compile(tv.c_str(), tf.c_str(), error, render::kTexGeometry);

    // The core profile refuses to draw without a bound vertex array, even for a shader such as
    // kBackVertex that reads no attributes.
    glGenVertexArrays(1, &emptyVao);

    std::vector<vec3> grid = render::gridPoints();
    gridCount = int32_t(grid.size());
    glGenVertexArrays(1, &gridVao);
    glGenBuffers(1, &gridVbo);
    glBindVertexArray(gridVao);
    glBindBuffer(GL_ARRAY_BUFFER, gridVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.size() * sizeof(vec3)), grid.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Records the buffer bound at this moment in the grid's vertex array, so both must be bound
    // beforehand. Stride 0 means tightly packed, which relies on vec3 being three floats without
    // padding.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return error.empty();
}

// Needs the GL context still current. Ids are reset to 0 once deleted, so a second call, or one
// after an init() that stopped early, skips what does not exist.
void Renderer::shutdown()
{
    if (!glDeleteProgram)
        return;  // GL was never loaded: nothing was made
    // The entries hold the ids of their GL objects, so they are dropped before the map is cleared;
    // clearing alone would leak them.
    for (auto& entry : cache)
        drop(entry.second);
    cache.clear();
    // The loops walk pointers to the members, so the reset to 0 reaches the members themselves.
    for (uint32_t* prog : {&meshProg, &texProg, &backProg, &flatProg})
    {
        if (*prog)
            glDeleteProgram(*prog);
        *prog = 0;
    }
    for (uint32_t* vao : {&emptyVao, &gridVao, &dashVao})
    {
        if (*vao)
            glDeleteVertexArrays(1, vao);
        *vao = 0;
    }
    for (uint32_t* buf : {&gridVbo, &dashVbo})
    {
        if (*buf)
            glDeleteBuffers(1, buf);
        *buf = 0;
    }
    gridCount = 0;
}
