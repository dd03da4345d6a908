// Pictures of the window: the whole window or the viewport, read back from
// the frame buffer (or the virtual-size target) and written as a PNG.
#include <algorithm>
#include <cmath>
#include <vector>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app/app.h"
#include "sculpt/png_write.h"

// Reads a rectangle of the current picture and writes it to path as a PNG. The source is the
// virtual-size target when there is one, else the window's back buffer, so the frame must be drawn
// but not yet swapped. The rectangle is the whole picture in self-test mode or for a window shot,
// else the viewport, and is clipped before reading. An empty rectangle and a failed write end
// alike, with errorText and openError set and false returned.
bool App::saveShot(const std::string& path)
{
    float s = 1;
    if (ImGui::GetCurrentContext()) s = ImGui::GetIO().DisplayFramebufferScale.x;
    int W = 0, H = 0;
    if (window) glfwGetFramebufferSize(window, &W, &H);

    const bool virt = virtualSize[0] > 0 && virtualSize[1] > 0 && msFbo != 0;
    if (virt) {
        W = virtualSize[0];
        H = virtualSize[1];
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
        // Copies at equal size into resolveFbo, since glReadPixels cannot read from a multisampled
        // frame buffer.
        glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        s = 1;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
    }

    int x = 0, y = 0, w = W, h = H;
    if (selftestPath.empty() && !takingWindowShot) {
        x = int(viewRect[0] * s);
        w = int(viewRect[2] * s);
        h = int(viewRect[3] * s);
        // OpenGL counts rows from the bottom: with H 1000, a view 100 from the top and 600 high
        // starts at y 300.
        y = H - int(viewRect[1] * s) - h;
    }
    // Only the part that lies on the frame buffer is read.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, W), y1 = std::min(y + h, H);
    bool ok = x1 > x0 && y1 > y0;
    if (ok) {
        w = x1 - x0;
        h = y1 - y0;
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 0);
        // Rows in rgb are w * 3 bytes without padding; the default alignment of 4 could write past
        // its end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x0, y0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        ok = render::writePngPixels(path, w, h, 3, rgb.data(), true);
    }
    if (virt) glBindFramebuffer(GL_FRAMEBUFFER, msFbo);

    if (ok) {
        setStatus("Saved image " + path);
        return true;
    }
    errorText = "Could not write " + path;
    openError = true;
    setStatus(errorText);
    return false;
}
