// SHA-512 and base64: the feed's installer digest and the hash inside the
// signature check.
#include <cstring>

#include "update/digest.h"
#include "update/digest_util.h"

namespace upd {

namespace {

using detail::load64;
using detail::store64;

// Hashes a string or a file with SHA-512 and gives the digest as raw bytes or as base64 text.
// Sha512::feed passes bytes to a block buffer, which hands 128-byte blocks to compress; finish
// closes the message and writes the eight chaining words as 64 bytes. The string and file routes
// share this hasher, so equal bytes give equal digests by either. A hasher must be fed in message
// order and finished once, as its chaining words are not reset afterwards.
const uint64_t K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

const uint64_t kInitial[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// Keep n between 1 and 63, since n = 0 would shift left by 64, which is undefined. The SHA-512
// distances differ from those of SHA-256, so the rounds can't be shared by widening the type.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// The eight working words rotate through the macro's arguments instead of
// being moved, so each round is a handful of register operations.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                      \
    do                                                                                               \
    {                                                                                                \
        if (r)                                                                                       \
            w[i] += (rotr(w[(i + 14) & 15], 19) ^ rotr(w[(i + 14) & 15], 61) ^ (w[(i + 14) & 15] >> 6)) + \
                    w[(i + 9) & 15] +                                                                \
                    (rotr(w[(i + 1) & 15], 1) ^ rotr(w[(i + 1) & 15], 8) ^ (w[(i + 1) & 15] >> 7));  \
        h += (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + (g ^ (e & (f ^ g))) + K[r + i] + w[i];      \
        d += h;                                                                                      \
        h += (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) | (c & (a | b)));                  \
    } while (0)

// Folds the blocks into state in order, and with blocks = 0 leaves it unchanged. The caller must
// supply 128 readable bytes per block.
void compress(uint64_t state[8], const unsigned char* p, size_t blocks)
{
    for (; blocks; --blocks, p += 128)
    {
        // Holds just the latest 16 of the 80 schedule words. In round t = r + i, slot i goes from
        // word t - 16 to word t: with r = 16 and i = 2, word 18 is made from words 16, 11, 3 and
        // 2, found in slots 0, 11, 3 and 2. Slots must therefore be updated in rising order.
        uint64_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load64(p + 8 * i);
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int r = 0; r < 80; r += 16)
        {
            // The argument lists rotate right by one name per call and repeat after eight.
            // Changing the order of calls or names would feed rounds the wrong words; the 16 calls
            // make two full turns, so a to h line up again for the next pass and for the sums
            // after the loop.
            SHA512_ROUND(a, b, c, d, e, f, g, h, 0);
            SHA512_ROUND(h, a, b, c, d, e, f, g, 1);
            SHA512_ROUND(g, h, a, b, c, d, e, f, 2);
            SHA512_ROUND(f, g, h, a, b, c, d, e, 3);
            SHA512_ROUND(e, f, g, h, a, b, c, d, 4);
            SHA512_ROUND(d, e, f, g, h, a, b, c, 5);
            SHA512_ROUND(c, d, e, f, g, h, a, b, 6);
            SHA512_ROUND(b, c, d, e, f, g, h, a, 7);
            SHA512_ROUND(a, b, c, d, e, f, g, h, 8);
            SHA512_ROUND(h, a, b, c, d, e, f, g, 9);
            SHA512_ROUND(g, h, a, b, c, d, e, f, 10);
            SHA512_ROUND(f, g, h, a, b, c, d, e, 11);
            SHA512_ROUND(e, f, g, h, a, b, c, d, 12);
            SHA512_ROUND(d, e, f, g, h, a, b, c, 13);
            SHA512_ROUND(c, d, e, f, g, h, a, b, 14);
            SHA512_ROUND(b, c, d, e, f, g, h, a, 15);
        }
        // The block's result is added to the state it started from, which makes each block depend
        // on those before it.
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
}

#undef SHA512_ROUND

struct Sha512
{
    uint64_t h[8];
    detail::Blocks<128> in;

    Sha512() { std::memcpy(h, kInitial, sizeof h); }
    void feed(const unsigned char* p, size_t n)
    {
        in.feed(p, n, [this](const unsigned char* b, size_t count) { compress(h, b, count); });
    }
    void finish(unsigned char out[64])
    {
        // Must run before h is stored, because the last message bytes may still be waiting in the
        // buffer.
        in.finish([this](const unsigned char* b, size_t count) { compress(h, b, count); });
        for (int i = 0; i < 8; ++i)
            store64(out + 8 * i, h[i]);
    }
};

}  // namespace

// Turns each group of three bytes into four characters and pads a short last group with "=". An
// empty input gives an empty string, and bytes is then never read.
std::string base64(const unsigned char* bytes, uint64_t count)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 64 bytes make 22 groups and so 88 characters.
    out.reserve(size_t((count + 2) / 3 * 4));
    for (uint64_t i = 0; i < count; i += 3)
    {
        const uint64_t left = count - i;
        // Packs up to three bytes into 24 bits, first byte highest. The checks on left keep the
        // read inside the buffer and put zero bits in place of absent bytes: the single byte 0x01
        // gives v = 0x010000 and "AQ==", while 0x01 0x02 gives "AQI=".
        const uint32_t v = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(bytes[i + 2]) : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += left > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Writes 64 bytes to out, which the caller must provide. No step here can report failure, so the
// result is true for every input, and sha512Base64 ignores it.
bool sha512Raw(const std::string& text, unsigned char out[64])
{
    Sha512 s;
    s.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    s.finish(out);
    return true;
}

std::string sha512Base64(const std::string& text)
{
    unsigned char d[64];
    sha512Raw(text, d);
    return base64(d, 64);
}

// Hashes the file piece by piece, so it need not fit in memory as one string. If reading fails,
// the partial hash is dropped, digest keeps its old value and error names the path; on success
// error is left alone.
bool sha512OfFile(const std::string& path, std::string& digest, std::string& error)
{
    Sha512 s;
    if (!detail::readPieces(path, [&](const unsigned char* p, size_t n) { s.feed(p, n); }))
    {
        error = "could not read " + path;
        return false;
    }
    unsigned char d[64];
    s.finish(d);
    digest = base64(d, 64);
    return true;
}

}  // namespace upd
