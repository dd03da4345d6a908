// An open-addressing table of 64-bit keys shared by the DuriVozi stages:
// callers keep their values in arrays indexed by the slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flow
{
struct KeySlots
{
    std::vector<uint64_t> keys;
    std::vector<uint8_t> used;
    size_t mask = 0;
    int shift = 60;

    // Room for n keys at most half full.
    void init(size_t n)
    {
        size_t cap = 16;
        shift = 60;
        while (cap < 2 * n)
        {
            cap <<= 1;
            --shift;
        }
        mask = cap - 1;
        keys.assign(cap, 0);
        used.assign(cap, 0);
    }
    size_t capacity() const { return keys.size(); }
    // The key's slot, or the free slot where it belongs.
    size_t slot(uint64_t k) const
    {
        size_t h = size_t((k * 0x9E3779B97F4A7C15ull) >> shift);
        while (used[h] && keys[h] != k)
            h = (h + 1) & mask;
        return h;
    }
    size_t insert(uint64_t k)
    {
        const size_t h = slot(k);
        used[h] = 1;
        keys[h] = k;
        return h;
    }
};

// The key of the undirected side a-b.
inline uint64_t sideKey(int a, int b)
{
    if (a > b)
    {
        const int t = a;
        a = b;
        b = t;
    }
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}
}  // namespace flow
