// The updater's digests over 256 MiB in memory and in a file (one thread),
// OpenSSL's EVP digests beside them, the Ed25519 check, and a 256 MiB
// download from a server on 127.0.0.1 with the peak resident size it takes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/update/loopback_server.h"
#include "update/digest.h"
#include "update/digest_util.h"
#include "update/ed25519.h"
#include "update/fetch.h"

namespace {

// A multiple of both 8 and 64, which the code below relies on: bigText fills whole 8-byte words,
// and the portable benchmark passes kBytes / 64 = 4,194,304 blocks with no tail left over.
constexpr size_t kBytes = size_t(256) << 20;

// Built on the first call and kept until exit, so benchmarks share one buffer. Callers fetch it
// before their timing loop, which keeps the generation out of the measured time.
const std::string& bigText()
{
    static const std::string text = [] {
        std::string s(kBytes, '\0');
        // The seed must not be zero, since xorshift maps zero to zero and the text would stay
        // blank. Being fixed, it gives the same bytes on every run.
        uint64_t x = 88172645463325252ull;
        for (size_t i = 0; i < s.size(); i += 8)
        {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(&s[i], &x, 8);
        }
        return s;
    }();
    return text;
}

// The process id keeps simultaneous runs apart, yet the name is the same on every call within a
// run, so Cleanup can work the paths out again instead of storing them. With id 4242, "digest.bin"
// becomes "daskolin_bench_4242_digest.bin" in the temporary directory.
std::string scratch(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("daskolin_bench_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// The big text as a file, written once (it stays in the page cache).
const std::string& bigFile()
{
    static const std::string path = [] {
        const std::string p = scratch("digest.bin");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone gets its path.
        std::ofstream(p, std::ios::binary) << bigText();
        return p;
    }();
    return path;
}

// Its one static instance removes the scratch files at normal exit; a crash leaves them behind.
// The error_code overload keeps a failed removal from throwing out of the destructor, and a file
// that was never made is no error.
struct Cleanup
{
    ~Cleanup()
    {
        std::error_code ec;
        std::filesystem::remove(scratch("digest.bin"), ec);
        std::filesystem::remove(scratch("download.bin"), ec);
    }
} cleanup;

void BM_Sha256Memory(benchmark::State& state)
{
    const std::string& text = bigText();
    for (auto _ : state)
        benchmark::DoNotOptimize(upd::sha256Hex(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Sha256Memory)->Unit(benchmark::kMillisecond);

// The rounds without the processor's SHA instructions.
void BM_Sha256PortableMemory(benchmark::State& state)
{
    const std::string& text = bigText();
    for (auto _ : state)
    {
        // SHA-256's starting state, set afresh in each iteration because the rounds update it in
        // place. No padding block follows, so the result is not the text's digest.
        uint32_t h[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                         0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
        upd::detail::sha256BlocksPortable(h, reinterpret_cast<const unsigned char*>(text.data()), kBytes / 64);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Sha256PortableMemory)->Unit(benchmark::kMillisecond);

void BM_Sha256File(benchmark::State& state)
{
    const std::string& path = bigFile();
    std::string digest, error;
    uint64_t size = 0;
    for (auto _ : state)
        if (!upd::sha256OfFile(path, digest, size, error))
            state.SkipWithError(error.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond);

void BM_Sha512Memory(benchmark::State& state)
{
    const std::string& text = bigText();
    for (auto _ : state)
        benchmark::DoNotOptimize(upd::sha512Base64(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Sha512Memory)->Unit(benchmark::kMillisecond);

void BM_Sha512File(benchmark::State& state)
{
    const std::string& path = bigFile();
    std::string digest, error;
    for (auto _ : state)
        if (!upd::sha512OfFile(path, digest, error))
            state.SkipWithError(error.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Sha512File)->Unit(benchmark::kMillisecond);

void opensslDigest(benchmark::State& state, const EVP_MD* md)
{
    const std::string& text = bigText();
    // Sized for SHA-512's 64 bytes; SHA-256 fills only the first 32.
    unsigned char d[64];
    unsigned n = 0;
    for (auto _ : state)
    {
        EVP_Digest(text.data(), text.size(), d, &n, md, nullptr);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

void BM_OpenSslSha256Memory(benchmark::State& state) { opensslDigest(state, EVP_sha256()); }
BENCHMARK(BM_OpenSslSha256Memory)->Unit(benchmark::kMillisecond);
void BM_OpenSslSha512Memory(benchmark::State& state) { opensslDigest(state, EVP_sha512()); }
BENCHMARK(BM_OpenSslSha512Memory)->Unit(benchmark::kMillisecond);

void BM_Ed25519Verify(benchmark::State& state)
{
    // RFC 8032's second test vector.
    const unsigned char key[32] = {0x3d, 0x40, 0x17, 0xc3, 0xe8, 0x43, 0x89, 0x5a, 0x92, 0xb7, 0x0a,
                                   0xa7, 0x4d, 0x1b, 0x7e, 0xbc, 0x9c, 0x98, 0x2c, 0xcf, 0x2e, 0xc4,
                                   0x96, 0x8c, 0xc0, 0xcd, 0x55, 0xf1, 0x2a, 0xf4, 0x66, 0x0c};
    const unsigned char sig[64] = {
        0x92, 0xa0, 0x09, 0xa9, 0xf0, 0xd4, 0xca, 0xb8, 0x72, 0x0e, 0x82, 0x0b, 0x5f, 0x64, 0x25, 0x40,
        0xa2, 0xb2, 0x7b, 0x54, 0x16, 0x50, 0x3f, 0x8f, 0xb3, 0x76, 0x22, 0x23, 0xeb, 0xdb, 0x69, 0xda,
        0x08, 0x5a, 0xc1, 0xe4, 0x3e, 0x15, 0x99, 0x6e, 0x45, 0x8f, 0x36, 0x13, 0xd0, 0xf1, 0x1d, 0x8c,
        0x38, 0x7b, 0x2e, 0xae, 0xb4, 0x30, 0x2a, 0xee, 0xb0, 0x0d, 0x29, 0x16, 0x12, 0xbb, 0x0c, 0x00};
    // The message is a single byte, so the time is nearly all signature arithmetic and no
    // throughput is reported.
    for (auto _ : state)
        if (!upd::ed25519Verify(key, std::string(1, '\x72'), sig))
            state.SkipWithError("the vector did not verify");
}
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in MiB.
double statusMiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The field must start the line and include its colon. stod skips the blanks and stops at the
    // unit, so "VmRSS: 204800 kB" gives 204800 / 1024 = 200. A missing field gives 0.
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

// Text left resident by earlier benchmarks counts in both memory counters, so the download's own
// cost is the peak less the starting size.
void BM_FetchFileLoopback(benchmark::State& state)
{
    loopback::Server server([](const loopback::Request&) { return loopback::okFilled(kBytes); });
    const std::string dest = scratch("download.bin"), address = server.url("/archive.zip");
    std::string error;
    const double before = statusMiB("VmRSS:");
    // Must come before the loop: otherwise VmHWM could still report a higher peak from an earlier
    // benchmark.
    std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak count
    for (auto _ : state)
        if (!upd::fetchFile(address, dest, error))
            state.SkipWithError(error.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
    state.counters["rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = statusMiB("VmHWM:");
}
// Wall-clock time, because CPU time would miss the waits on the socket.
BENCHMARK(BM_FetchFileLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
