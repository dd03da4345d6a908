// SHA-256: the release archive's digest. Uses the processor's SHA
// instructions where it has them.
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Hashes a string or a file into 64 lowercase hex digits. Bytes go through Sha256::feed into a
// block buffer, which hands 64-byte blocks to Sha256::block; that calls one of two compression
// routines, which fold each block into the eight chaining words. finish closes the message and
// writes those words as 32 bytes for hex. Both routines take and leave the state in the same plain
// word order and must give equal results, since the processor alone decides which one runs. A
// hasher serves one message: construct, feed in order, finish once.
#define DASKOLIN_SHA_NI 1
#endif

#include "update/digest.h"
#include "update/digest_util.h"

namespace upd {

namespace {

using detail::load32;
using detail::store32;

// Both compression routines read this table. The 16-byte alignment is required by _mm_load_si128
// in sha256BlocksShaNi, which can fault on an unaligned address.
alignas(16) const uint32_t K[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

const uint32_t kInitial[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

// Keep n between 1 and 31: n = 0 would shift left by 32, which is undefined for a 32-bit value.
// For example, rotr(1, 7) gives 0x02000000.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct Sha256
{
    // Nothing sets these words back after finish, so the next message needs a new object.
    uint32_t h[8];
    detail::Blocks<64> in;

    Sha256() { std::memcpy(h, kInitial, sizeof h); }

    // Compresses whole 64-byte blocks into the chaining words.
    static void block(uint32_t h[8], const unsigned char* p, size_t blocks)
    {
        using BlockFn = void (*)(uint32_t*, const unsigned char*, size_t);
        // Chosen on the first call and kept for the life of the process. Initialising a
        // function-local static is thread-safe, so hashers on several threads may arrive here
        // together.
        static const BlockFn blocksOf =
            detail::sha256HasShaInstructions() ? detail::sha256BlocksShaNi : detail::sha256BlocksPortable;
        blocksOf(h, p, blocks);
    }
    void feed(const unsigned char* p, size_t n)
    {
        in.feed(p, n, [this](const unsigned char* b, size_t count) { block(h, b, count); });
    }
    void finish(unsigned char out[32])
    {
        // The closing blocks still change h, so they must be compressed before the words are
        // written out below.
        in.finish([this](const unsigned char* b, size_t count) { block(h, b, count); });
        for (int i = 0; i < 8; ++i)
            store32(out + 4 * i, h[i]);
    }
};

// Each byte becomes two digits, high half first, so 0xAF gives "af"; n = 0 gives an empty string.
std::string hex(const unsigned char* d, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out(2 * n, '0');
    for (size_t i = 0; i < n; ++i)
    {
        out[2 * i] = kDigits[d[i] >> 4];
        out[2 * i + 1] = kDigits[d[i] & 15];
    }
    return out;
}

}  // namespace

namespace detail {

// The working words rotate through the macro's arguments instead of moving.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                    \
    do                                                                                             \
    {                                                                                              \
        if (r)                                                                                     \
            w[i] += (rotr(w[(i + 14) & 15], 17) ^ rotr(w[(i + 14) & 15], 19) ^ (w[(i + 14) & 15] >> 10)) + \
                    w[(i + 9) & 15] +                                                              \
                    (rotr(w[(i + 1) & 15], 7) ^ rotr(w[(i + 1) & 15], 18) ^ (w[(i + 1) & 15] >> 3));  \
        h += (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + K[r + i] + w[i];     \
        d += h;                                                                                    \
        h += (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));                 \
    } while (0)

void sha256BlocksPortable(uint32_t state[8], const unsigned char* p, size_t blocks)
{
    for (; blocks; --blocks, p += 64)
    {
        // A circular window replaces the full 64-word schedule. From round 16 on, w[t & 15] still
        // holds word t - 16 and is turned into word t in place: at t = 16, slot 0 takes in terms
        // from slots 14, 9 and 1. The first pass (r = 0) uses the loaded words unchanged.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load32(p + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int r = 0; r < 64; r += 16)
        {
            // Each call shifts the names by one place, so the sum left in h is read as a by the
            // next call. After eight calls the names are back where they began, so the ninth
            // repeats the first list and the loop can start over.
            SHA256_ROUND(a, b, c, d, e, f, g, h, 0);
            SHA256_ROUND(h, a, b, c, d, e, f, g, 1);
            SHA256_ROUND(g, h, a, b, c, d, e, f, 2);
            SHA256_ROUND(f, g, h, a, b, c, d, e, 3);
            SHA256_ROUND(e, f, g, h, a, b, c, d, 4);
            SHA256_ROUND(d, e, f, g, h, a, b, c, 5);
            SHA256_ROUND(c, d, e, f, g, h, a, b, 6);
            SHA256_ROUND(b, c, d, e, f, g, h, a, 7);
            SHA256_ROUND(a, b, c, d, e, f, g, h, 8);
            SHA256_ROUND(h, a, b, c, d, e, f, g, 9);
            SHA256_ROUND(g, h, a, b, c, d, e, f, 10);
            SHA256_ROUND(f, g, h, a, b, c, d, e, 11);
            SHA256_ROUND(e, f, g, h, a, b, c, d, 12);
            SHA256_ROUND(d, e, f, g, h, a, b, c, 13);
            SHA256_ROUND(c, d, e, f, g, h, a, b, 14);
            SHA256_ROUND(b, c, d, e, f, g, h, a, 15);
        }
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
}

#undef SHA256_ROUND

#if DASKOLIN_SHA_NI

bool sha256HasShaInstructions()
{
    // __builtin_cpu_supports reads data that this call fills in, which matters if a digest is
    // taken during static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
}

// The SHA instructions keep the state as two lanes of four words, (a, b, e, f)
// and (c, d, g, h), each from the highest lane down, and do two rounds per
// call; the schedule makes four message words at a time.
__attribute__((target("sha,sse4.1"))) void sha256BlocksShaNi(uint32_t state[8], const unsigned char* p,
                                                               size_t blocks)
{
    // Reverses the bytes inside each 32-bit lane, because message words are big-endian and the
    // processor is little-endian: bytes 00 01 02 03 load as 0x00010203.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // The names list lanes from the highest down, so a plain load of a, b, c, d is "dcba". These
    // four steps regroup the two loads into abef and cdgh, the layout the round instruction
    // demands.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks; --blocks, p += 64)
    {
        const __m128i abefStart = abef, cdghStart = cdgh;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);
        for (int i = 0; i < 16; ++i)
        {
            __m128i& cur = w[i & 3];
            if (i >= 4)
            {
                const __m128i prev = w[(i + 3) & 3];
                // Builds words t to t+3 over words t-16 to t-13. This step adds the sigma terms of
                // words t-15 to t-12, and the next adds words t-7 to t-4, which straddle two
                // vectors: for t = 16, words 9 to 12.
                cur = _mm_sha256msg1_epu32(cur, w[(i + 1) & 3]);
                cur = _mm_add_epi32(cur, _mm_alignr_epi8(prev, w[(i + 2) & 3], 4));
                // Has to come last: the upper two new words depend on the lower two, which are
                // complete only once the other terms are in.
                cur = _mm_sha256msg2_epu32(cur, prev);
            }
            __m128i msg = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(K + 4 * i)));
            // The result is the new (a, b, e, f), while the old abef serves as the new (c, d, g,
            // h). The two variables thus swap roles here, and the second call below swaps them
            // back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
            // The round instruction reads just the low two lanes of msg, so the upper two words
            // are moved down for the next two rounds.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
        }
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }

    // Undoes the regrouping done before the loop, so state returns to the order a to h that the
    // portable routine and finish expect.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#else

bool sha256HasShaInstructions() { return false; }

// Keeps the name defined on other processors, since Sha256::block refers to both routines.
void sha256BlocksShaNi(uint32_t state[8], const unsigned char* p, size_t blocks)
{
    sha256BlocksPortable(state, p, blocks);
}

#endif

}  // namespace detail

std::string sha256Hex(const std::string& text)
{
    Sha256 s;
    s.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    unsigned char d[32];
    s.finish(d);
    return hex(d, 32);
}

// On failure only error is set, and digest and size keep their old values. On success size counts
// the very bytes that were hashed, so it matches the digest even if the file changes later.
bool sha256OfFile(const std::string& path, std::string& digest, uint64_t& size, std::string& error)
{
    Sha256 s;
    uint64_t count = 0;
    if (!detail::readPieces(path, [&](const unsigned char* p, size_t n) {
            s.feed(p, n);
            count += n;
        }))
    {
        error = "could not read " + path;
        return false;
    }
    unsigned char d[32];
    s.finish(d);
    digest = hex(d, 32);
    size = count;
    return true;
}

}  // namespace upd
