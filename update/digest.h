// SHA-256, SHA-512 and base64 of texts and of files streamed through one
// 64 KiB buffer. Re-entrant; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>

namespace upd {

// Standard base64 ("+/" alphabet, "=" padding, no line breaks).
std::string base64(const unsigned char* bytes, uint64_t count);

// The 64-byte SHA-512 digest of every byte of `text` into `out`; always true.
bool sha512Raw(const std::string& text, unsigned char out[64]);
// The SHA-512 digest of `text` in base64 (88 characters).
std::string sha512Base64(const std::string& text);
// The base64 SHA-512 digest of the file's bytes. A file that does not open
// gives false and "could not read <path>", leaving `digest` as it was.
bool sha512OfFile(const std::string& path, std::string& digest, std::string& error);

// The SHA-256 digest of `text` in lower-case hexadecimal (64 characters).
std::string sha256Hex(const std::string& text);
// The hexadecimal SHA-256 digest of the file's bytes and their count. A file
// that does not open gives false and "could not read <path>", leaving
// `digest` and `size` as they were.
bool sha256OfFile(const std::string& path, std::string& digest, uint64_t& size, std::string& error);

}  // namespace upd
