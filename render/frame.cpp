// The frame: viewport and state, clear, background, floor grid, the opaque
// and see-through subtool passes, and the same drawing off-screen.
#include <glad/gl.h>

#include "render/offscreen.h"
#include "render/render.h"
#include "scene/scene.h"

// Paints one view of the scene into a rectangle of the framebuffer that is bound. State and
// clearing come first, then the backdrop and grid, then the opaque subtools, and last the
// see-through ones, which meet the depth already written. The camera matrices are stored in
// frameView and frameMvp before the grid and subtools are drawn. renderImage makes and binds its
// own target, runs draw over the whole of it and reads the pixels back.
void Renderer::draw(Scene& scene, const Camera& camera, int x, int y, int w, int h, int targetHeight,
                    const RenderSettings& rs)
{
    if (w < 1 || h < 1)
        return;
    forget(scene);

    // y counts down from the top of the target while GL counts up from the bottom: with
    // targetHeight 600, y 100 and h 200 the rectangle starts at 300.
    const int glY = targetHeight - y - h;
    glViewport(x, glY, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, glY, w, h);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    if (rs.background)
        glClearColor(0.15f, 0.15f, 0.16f, 1.0f);
    else
        glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (rs.background)
    {
        glUseProgram(backProg);
        glUniform1i(glGetUniformLocation(backProg, "uStudio"), rs.studio ? 1 : 0);
        glBindVertexArray(emptyVao);
        // The backdrop must leave the cleared depth untouched, or it could hide the grid and
        // subtools drawn after it.
        glDepthMask(GL_FALSE);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDepthMask(GL_TRUE);
    }

    frameView = camera.view();
    frameMvp = camera.proj(float(w) / float(h)) * frameView;

    if (rs.grid && !rs.studio)
    {
        mat4 model = mat4::translate(vec3(0, rs.floorY, 0)) * mat4::scale(vec3(rs.gridUnit, 1, rs.gridUnit));
        mat4 mvp = frameMvp * model;
        glUseProgram(flatProg);
        glUniformMatrix4fv(glGetUniformLocation(flatProg, "uMVP"), 1, GL_FALSE, mvp.m);
        glUniform4f(glGetUniformLocation(flatProg, "uColor"), 0.36f, 0.37f, 0.40f, 1.0f);
        glBindVertexArray(gridVao);
        glDrawArrays(GL_LINES, 0, gridCount);
    }

    // Solo and studio both switch see-through off: solo draws just the active subtool, studio
    // without solo draws the visible ones opaque.
    const bool see = rs.seeThrough && !rs.studio && !rs.solo;
    const int count = int(scene.tools.size());
    for (int i = 0; i < count; ++i)
    {
        const SubTool* t = scene.tools[size_t(i)].get();
        if (!t || !t->visible)
            continue;
        if (i == scene.active || (!rs.solo && !see))
            drawSubtool(scene, i, false, rs);
    }
    if (see)
        for (int i = 0; i < count; ++i)
        {
            const SubTool* t = scene.tools[size_t(i)].get();
            if (t && t->visible && i != scene.active)
                drawSubtool(scene, i, true, rs);
        }

    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_SCISSOR_TEST);
}

bool Renderer::renderImage(Scene& scene, const Camera& camera, int w, int h, const RenderSettings& rs,
                           std::vector<uint8_t>& pixels, std::string& error)
{
    render::Offscreen target;
    if (!render::makeOffscreen(target, w, h, error))
        return false;
    draw(scene, camera, 0, 0, w, h, h, rs);
    // A failed read still falls through to the release below, so the target is freed either way.
    bool ok = render::readOffscreen(target, pixels, error);
    render::freeOffscreen(target);
    return ok;
}
