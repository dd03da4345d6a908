// Ed25519 verification: field elements of GF(2^255 - 19) in 16 signed limbs
// of 16 bits, points in extended coordinates (x = X/Z, y = Y/Z, xy = T/Z),
// scalar multiples by a ladder with masked swaps, hashing by SHA-512.
#include "update/ed25519.h"

#include <cstdint>
#include <cstring>

#include "update/digest.h"

namespace upd {

namespace {

struct Fe
{
    int64_t l[16];
};

struct Point
{
    Fe X, Y, Z, T;
};

const Fe gf0 = {{0}};
const Fe gf1 = {{1}};
// d = -121665/121666, 2d, sqrt(-1), and the base point (x even, y = 4/5).
const Fe D = {{0x78a3, 0x1359, 0x4dca, 0x75eb, 0xd8ab, 0x4141, 0x0a4d, 0x0070, 0xe898, 0x7779, 0x4079, 0x8cc7,
               0xfe73, 0x2b6f, 0x6cee, 0x5203}};
const Fe D2 = {{0xf159, 0x26b2, 0x9b94, 0xebd6, 0xb156, 0x8283, 0x149a, 0x00e0, 0xd130, 0xeef3, 0x80f2, 0x198e,
                0xfce7, 0x56df, 0xd9dc, 0x2406}};
const Fe SQI = {{0xa0b0, 0x4a0e, 0x1b27, 0xc4ee, 0xe478, 0xad2f, 0x1806, 0x2f43, 0xd7a7, 0x3dfb, 0x0099, 0x2b4d,
                 0xdf0b, 0x4fc1, 0x2480, 0x2b83}};
const Fe BX = {{0xd51a, 0x8f25, 0x2d60, 0xc956, 0xa7b2, 0x9525, 0xc760, 0x692c, 0xdc5c, 0xfdd6, 0xe231, 0xc0a4,
                0x53fe, 0xcd6e, 0x36d3, 0x2169}};
const Fe BY = {{0x6658, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666, 0x6666,
                0x6666, 0x6666, 0x6666, 0x6666}};
// The group order L = 2^252 + 27742317777372353535851937790883648493, low byte first.
const int64_t Lq[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

Fe add(const Fe& a, const Fe& b)
{
    Fe o;
    for (int i = 0; i < 16; ++i)
        o.l[i] = a.l[i] + b.l[i];
    return o;
}

Fe sub(const Fe& a, const Fe& b)
{
    Fe o;
    for (int i = 0; i < 16; ++i)
        o.l[i] = a.l[i] - b.l[i];
    return o;
}

// Brings every limb into 0..65535 but limb 0, which takes the wrap-around
// (2^256 = 38 mod p).
void carry(Fe& o)
{
    for (int i = 0; i < 16; ++i)
    {
        o.l[i] += 65536;
        const int64_t c = o.l[i] >> 16;
        o.l[i] -= c * 65536;
        if (i < 15)
            o.l[i + 1] += c - 1;
        else
            o.l[0] += 38 * (c - 1);
    }
}

Fe M(const Fe& a, const Fe& b)
{
    int64_t t[31] = {0};
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            t[i + j] += a.l[i] * b.l[j];
    for (int i = 0; i < 15; ++i)
        t[i] += 38 * t[i + 16];
    Fe o;
    std::memcpy(o.l, t, sizeof o.l);
    carry(o);
    carry(o);
    return o;
}

Fe S(const Fe& a) { return M(a, a); }

// Swaps p and q when bit is 1, without a branch on it.
void swapIf(Fe& p, Fe& q, int64_t bit)
{
    const int64_t mask = -bit;
    for (int i = 0; i < 16; ++i)
    {
        const int64_t t = mask & (p.l[i] ^ q.l[i]);
        p.l[i] ^= t;
        q.l[i] ^= t;
    }
}

void swapIf(Point& p, Point& q, int64_t bit)
{
    swapIf(p.X, q.X, bit);
    swapIf(p.Y, q.Y, bit);
    swapIf(p.Z, q.Z, bit);
    swapIf(p.T, q.T, bit);
}

// The canonical 32 bytes, low byte first: fully carried, then p subtracted
// twice where that does not go below zero.
void pack25519(unsigned char out[32], const Fe& n)
{
    Fe t = n, m;
    carry(t);
    carry(t);
    carry(t);
    for (int pass = 0; pass < 2; ++pass)
    {
        m.l[0] = t.l[0] - 0xffed;
        for (int i = 1; i < 15; ++i)
        {
            m.l[i] = t.l[i] - 0xffff - ((m.l[i - 1] >> 16) & 1);
            m.l[i - 1] &= 0xffff;
        }
        m.l[15] = t.l[15] - 0x7fff - ((m.l[14] >> 16) & 1);
        const int64_t negative = (m.l[15] >> 16) & 1;
        m.l[14] &= 0xffff;
        swapIf(t, m, 1 - negative);
    }
    for (int i = 0; i < 16; ++i)
    {
        out[2 * i] = (unsigned char)(t.l[i] & 0xff);
        out[2 * i + 1] = (unsigned char)(t.l[i] >> 8);
    }
}

bool equal(const Fe& a, const Fe& b)
{
    unsigned char x[32], y[32];
    pack25519(x, a);
    pack25519(y, b);
    return std::memcmp(x, y, 32) == 0;
}

int parity(const Fe& a)
{
    unsigned char x[32];
    pack25519(x, a);
    return x[0] & 1;
}

// a^(p-2) = 1/a: the exponent's bits are all ones but bits 2 and 4.
Fe invert(const Fe& a)
{
    Fe c = a;
    for (int bit = 253; bit >= 0; --bit)
    {
        c = S(c);
        if (bit != 2 && bit != 4)
            c = M(c, a);
    }
    return c;
}

// a^((p-5)/8) = a^(2^252 - 3): all ones but bit 1.
Fe pow2523(const Fe& a)
{
    Fe c = a;
    for (int bit = 250; bit >= 0; --bit)
    {
        c = S(c);
        if (bit != 1)
            c = M(c, a);
    }
    return c;
}

// p += q; the unified formula, so q may be p itself.
void addPt(Point& p, const Point& q)
{
    const Fe a = M(sub(p.Y, p.X), sub(q.Y, q.X));
    const Fe b = M(add(p.Y, p.X), add(q.Y, q.X));
    const Fe c = M(M(p.T, q.T), D2);
    Fe d = M(p.Z, q.Z);
    d = add(d, d);
    const Fe e = sub(b, a), f = sub(d, c), g = add(d, c), h = add(b, a);
    p.X = M(e, f);
    p.Y = M(h, g);
    p.Z = M(g, f);
    p.T = M(e, h);
}

// p = [s]q for a 32-byte little-endian scalar; q is used as scratch.
void scalarmult(Point& p, Point& q, const unsigned char s[32])
{
    p = {gf0, gf1, gf1, gf0};
    for (int i = 255; i >= 0; --i)
    {
        const int64_t bit = (s[i >> 3] >> (i & 7)) & 1;
        swapIf(p, q, bit);
        addPt(q, p);
        addPt(p, p);
        swapIf(p, q, bit);
    }
}

void encode(unsigned char out[32], const Point& p)
{
    const Fe zi = invert(p.Z);
    pack25519(out, M(p.Y, zi));
    out[31] ^= (unsigned char)(parity(M(p.X, zi)) << 7);
}

// The negation of the key's point; false when its y has no x on the curve.
bool decodeNegated(Point& r, const unsigned char key[32])
{
    Fe y;
    for (int i = 0; i < 16; ++i)
        y.l[i] = key[2 * i] + (int64_t(key[2 * i + 1]) << 8);
    y.l[15] &= 0x7fff;
    const Fe y2 = S(y);
    const Fe u = sub(y2, gf1);
    const Fe v = add(M(D, y2), gf1);
    const Fe v3 = M(S(v), v);
    const Fe v7 = M(S(v3), v);
    Fe x = M(M(pow2523(M(u, v7)), u), v3);
    if (!equal(M(S(x), v), u))
        x = M(x, SQI);
    if (!equal(M(S(x), v), u))
        return false;
    if (parity(x) == (key[31] >> 7))
        x = sub(gf0, x);
    r = {x, y, gf1, M(x, y)};
    return true;
}

// The 64-byte little-endian number modulo L, by shifting its bits in from
// the top and subtracting L whenever the remainder reaches it.
void reduceModL(unsigned char out[32], const unsigned char wide[64])
{
    int64_t r[33] = {0};  // below 2L, low byte first
    for (int bit = 511; bit >= 0; --bit)
    {
        int64_t in = (wide[bit >> 3] >> (bit & 7)) & 1;
        for (int i = 0; i < 33; ++i)
        {
            const int64_t v = r[i] * 2 + in;
            r[i] = v & 0xff;
            in = v >> 8;
        }
        int cmp = r[32] ? 1 : 0;
        for (int i = 31; i >= 0 && cmp == 0; --i)
            cmp = r[i] > Lq[i] ? 1 : r[i] < Lq[i] ? -1 : 0;
        if (cmp >= 0)
        {
            int64_t borrow = 0;
            for (int i = 0; i < 33; ++i)
            {
                const int64_t v = r[i] - (i < 32 ? Lq[i] : 0) - borrow;
                borrow = v < 0;
                r[i] = v + borrow * 256;
            }
        }
    }
    for (int i = 0; i < 32; ++i)
        out[i] = (unsigned char)r[i];
}

}  // namespace

bool ed25519Verify(const unsigned char key[32], const std::string& message, const unsigned char signature[64])
{
    Point p, negA;
    if (!decodeNegated(negA, key))
        return false;
    if (signature[63] > 31)
        return false;

    std::string hashed(reinterpret_cast<const char*>(signature), 32);
    hashed.append(reinterpret_cast<const char*>(key), 32);
    hashed += message;
    unsigned char digest[64], k[32];
    sha512Raw(hashed, digest);
    reduceModL(k, digest);

    scalarmult(p, negA, k);
    Point base = {BX, BY, gf1, M(BX, BY)}, sb;
    scalarmult(sb, base, signature + 32);
    addPt(p, sb);

    unsigned char encoded[32];
    encode(encoded, p);
    return std::memcmp(encoded, signature, 32) == 0;
}

}  // namespace upd
