// What the cloth run's start and step share: a flat hash table from 64-bit
// keys to 32-bit values, open addressing with linear probing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Scene;

namespace dyn {

// printf into a text of at most 511 bytes.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));

// Fills Scene::dynOrder from the constraint lists: by wave (one more than
// the latest wave of an earlier constraint on either point), list order
// within a wave.
void schedule(Scene& s, size_t points);

// Fills Scene::dynLanes from Scene::dynOrder for a team of `lanes`
// threads: lane k owns the k-th of `lanes` runs of points in index order,
// cut so each holds about as many links, and corrects the links whose lower
// point it owns, span of kSpanWaves waves after span; within a span the
// links that would wait for another lane's links of the span come last, in
// groups, each group on one lane.
void shareOut(Scene& s, size_t points, int lanes);
// The team the passes over `links` constraints are shared out for: one
// thread below kSerialLinks.
constexpr size_t kSerialLinks = 8192;
int teamFor(size_t links);
// The waves of one span of shareOut: wider spans make lanes meet less
// often but leave more links in groups.
constexpr uint32_t kSpanWaves = 32;

// The top bit of DynLink::b: the constraint is an edge.
constexpr uint32_t kEdgeBit = 0x80000000u;

// Keys are never kEmpty: pairs of point indices below 2^31 and cell keys
// that the step keeps apart from it.
struct KeyTable
{
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    std::vector<uint64_t> keys;
    std::vector<uint32_t> values;
    size_t count = 0;
    uint64_t mask = 0;
    int shift = 64;

    // Empties the table with room for n keys at a load of one half or less.
    void reserve(size_t n)
    {
        size_t cap = 16;
        int bits = 4;
        while (cap < 2 * n) {
            cap *= 2;
            ++bits;
        }
        keys.assign(cap, kEmpty);
        values.assign(cap, 0);
        count = 0;
        mask = cap - 1;
        shift = 64 - bits;
    }
    size_t slotOf(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift); }
    // The slot holding key, or the empty slot where it would go.
    size_t find(uint64_t key) const
    {
        size_t s = slotOf(key);
        while (keys[s] != key && keys[s] != kEmpty) s = (s + 1) & mask;
        return s;
    }
    // Inserts key with value v unless present; true when it was new.
    bool insert(uint64_t key, uint32_t v)
    {
        size_t s = find(key);
        if (keys[s] == key) return false;
        if (2 * (count + 1) > keys.size()) {
            grow();
            s = find(key);
        }
        keys[s] = key;
        values[s] = v;
        ++count;
        return true;
    }
    void grow()
    {
        std::vector<uint64_t> oldKeys = std::move(keys);
        std::vector<uint32_t> oldValues = std::move(values);
        reserve(oldKeys.size());
        for (size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != kEmpty) {
                const size_t s = find(oldKeys[i]);
                keys[s] = oldKeys[i];
                values[s] = oldValues[i];
                ++count;
            }
    }
};

// The unordered pair of two different point indices as one key.
inline uint64_t pairKey(int a, int b)
{
    return a < b ? (uint64_t(uint32_t(a)) << 32) | uint32_t(b) : (uint64_t(uint32_t(b)) << 32) | uint32_t(a);
}

}  // namespace dyn
