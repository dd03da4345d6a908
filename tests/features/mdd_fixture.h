// MDD cache files for the tests: the bytes of a cache (big-endian counts,
// frame times at 24 a second, then every frame's points) and writing them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/math.h"

namespace mddtest {

inline void be32(std::string& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xff);
}

inline void bef(std::string& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    be32(out, v);
}

// F frames of frame(f) under a header that gives `points` points.
inline std::string cacheBytes(int F, int points, const std::function<std::vector<vec3>(int)>& frame)
{
    std::string b;
    be32(b, uint32_t(F));
    be32(b, uint32_t(points));
    for (int f = 0; f < F; ++f) bef(b, float(f) / 24);
    for (int f = 0; f < F; ++f)
        for (const vec3& p : frame(f)) {
            bef(b, p.x);
            bef(b, p.y);
            bef(b, p.z);
        }
    return b;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace mddtest
