// Test releases: a signing key of the tests' own (OpenSSL from a fixed
// seed), signed lists and records, zips made with bsdtar, and a release
// folder holding all three.
#pragma once

#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "update/digest.h"
#include "update/release.h"

namespace releasetest {

struct Signer
{
    EVP_PKEY* secret = nullptr;
    std::string key;  // the public half, base64

    explicit Signer(unsigned char seedByte = 7)
    {
        unsigned char seed[32];
        for (int i = 0; i < 32; ++i)
            seed[i] = (unsigned char)(seedByte + 13 * i);
        secret = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32);
        unsigned char pub[32];
        size_t n = 32;
        EVP_PKEY_get_raw_public_key(secret, pub, &n);
        key = upd::base64(pub, 32);
    }
    ~Signer() { EVP_PKEY_free(secret); }
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // The base64 signature over the context line and the list.
    std::string sign(const std::string& list) const
    {
        const std::string message = upd::kSignContext + list;
        unsigned char sig[64];
        size_t n = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, secret);
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        return upd::base64(sig, 64);
    }
    std::string record(const std::string& list) const
    {
        return "{\"alg\": \"ed25519\", \"sig\": \"" + sign(list) + "\"}\n";
    }
};

// A list naming one archive.
inline std::string manifest(const std::string& version, const std::string& file, const std::string& size,
                            const std::string& sha256)
{
    return "{\n  \"format\": \"tovel-release-1\",\n  \"app\": \"daskolin\",\n  \"version\": \"" + version +
           "\",\n  \"files\": [\n    {\"name\": \"" + file + "\", \"size\": " + size + ", \"sha256\": \"" + sha256 +
           "\"}\n  ]\n}\n";
}

// Runs a program with its arguments (no shell); its exit status.
inline int run(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& a : args)
        line += "'" + a + "' ";
    const int status = std::system((line + ">/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A zip of the files under `source` (paths relative to it), made by bsdtar;
// `rename` holds bsdtar -s patterns.
inline void zip(const std::string& archive, const std::string& source, const std::vector<std::string>& entries,
                const std::vector<std::string>& rename = {})
{
    std::vector<std::string> args = {"/usr/bin/bsdtar", "--format", "zip", "-P", "-cf", archive};
    for (const std::string& r : rename)
        args.insert(args.end(), {"-s", r});
    args.insert(args.end(), {"-C", source});
    args.insert(args.end(), entries.begin(), entries.end());
    run(args);
}

// A release folder: `files` (name, bytes) zipped as `archive`, the list and
// its record signed by `signer`.
struct ReleaseFolder
{
    std::string folder, archive, digest;
    uint64_t size = 0;

    ReleaseFolder(const std::string& folder_, const Signer& signer, const std::string& version,
                  const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& archiveName = "Daskolin-0.3.0.zip")
        : folder(folder_)
    {
        namespace fs = std::filesystem;
        const std::string source = folder + "/.source";
        std::vector<std::string> names;
        for (const auto& f : files)
        {
            fs::create_directories(fs::path(source + "/" + f.first).parent_path());
            testfiles::writeBytes(source + "/" + f.first, f.second);
            names.push_back(f.first);
        }
        archive = folder + "/" + archiveName;
        zip(archive, source, names);
        fs::remove_all(source);
        std::string error;
        upd::sha256OfFile(archive, digest, size, error);
        const std::string list = manifest(version, archiveName, std::to_string(size), digest);
        testfiles::writeBytes(folder + "/manifest.json", list);
        testfiles::writeBytes(folder + "/manifest.sig", signer.record(list));
    }
};

}  // namespace releasetest
