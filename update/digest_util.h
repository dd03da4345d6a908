// Pieces shared by the digest units: big-endian loads and stores, the file
// reader, and the SHA-256 block functions (tested one against the other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace upd::detail {

inline uint32_t load32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint64_t load64(const unsigned char* p) { return uint64_t(load32(p)) << 32 | load32(p + 4); }

inline void store32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

inline void store64(unsigned char* p, uint64_t v)
{
    store32(p, uint32_t(v >> 32));
    store32(p + 4, uint32_t(v));
}

// The message buffering and padding of SHA-256 (64-byte blocks) and SHA-512
// (128-byte blocks). `compress(p, count)` folds `count` whole blocks into the
// chaining words.
template <size_t Block>
struct Blocks
{
    unsigned char buffer[Block];
    uint64_t waiting = 0;  // bytes in the buffer
    uint64_t total = 0;    // bytes fed

    // Whole blocks go straight from the input; only a tail waits in the buffer.
    template <class Compress>
    void feed(const unsigned char* p, size_t n, Compress compress)
    {
        total += n;
        if (waiting)
        {
            const size_t take = n < Block - waiting ? n : size_t(Block - waiting);
            std::memcpy(buffer + waiting, p, take);
            waiting += take, p += take, n -= take;
            if (waiting < Block)
                return;
            compress(buffer, 1);
            waiting = 0;
        }
        if (n >= Block)
            compress(p, n / Block);
        p += n / Block * Block, n %= Block;
        std::memcpy(buffer, p, n);
        waiting = n;
    }

    // 0x80, then zeros up to the length field (the block's last eighth: 8
    // bytes for SHA-256, 16 for SHA-512), then the bit length, big-endian, in
    // its last 8 bytes; SHA-512's upper 64 length bits stay zero.
    template <class Compress>
    void finish(Compress compress)
    {
        const uint64_t bits = total * 8;
        buffer[waiting++] = 0x80;
        if (waiting > Block - Block / 8)
        {
            std::memset(buffer + waiting, 0, size_t(Block - waiting));
            compress(buffer, 1);
            waiting = 0;
        }
        std::memset(buffer + waiting, 0, size_t(Block - 8 - waiting));
        store64(buffer + Block - 8, bits);
        compress(buffer, 1);
    }
};

constexpr size_t kFilePiece = 65536;

// Hands the file's bytes to `eat` in pieces of up to 64 KiB. False when the
// file does not open; a failed read ends the reading as the end of the file
// does (the caller's digest then no longer matches the published one).
template <class Eat>
bool readPieces(const std::string& path, Eat&& eat)
{
    std::FILE* f = std::fopen(std::filesystem::u8path(path).c_str(), "rb");
    if (!f)
        return false;
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kFilePiece]);
    for (;;)
    {
        const size_t n = std::fread(buffer.get(), 1, kFilePiece, f);
        if (n)
            eat(buffer.get(), n);
        if (n < kFilePiece)
            break;
    }
    std::fclose(f);
    return true;
}

// Compresses `blocks` 64-byte blocks into the eight chaining words.
void sha256BlocksPortable(uint32_t h[8], const unsigned char* data, size_t blocks);
// The same with the processor's SHA instructions; call only when
// sha256HasShaInstructions() is true.
void sha256BlocksShaNi(uint32_t h[8], const unsigned char* data, size_t blocks);
bool sha256HasShaInstructions();

}  // namespace upd::detail
