// Cryptographic primitives from the operating system's library: SHA-256, HMAC-SHA256 and
// AES-256-ECB with PKCS#7 padding. OpenSSL's libcrypto on Linux (crypto_openssl.cpp), CNG on
// Windows (crypto_windows.cpp); the build picks one. No keys are kept between calls.
#pragma once

#include "tesk/base/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tesk::crypto {

inline constexpr std::size_t DIGEST_SIZE = 32;     // bytes of SHA-256 and HMAC-SHA256
inline constexpr std::size_t AES256_KEY_SIZE = 32; // bytes
inline constexpr std::size_t AES_BLOCK_SIZE = 16;  // bytes

using Digest = std::array<std::uint8_t, DIGEST_SIZE>;
using Aes256Key = std::span<const std::uint8_t, AES256_KEY_SIZE>;
using Bytes = std::vector<std::uint8_t>;

// Errors carry the library's failing call, e.g. "SHA-256: EVP_Digest failed".
Result<Digest> sha256(std::span<const std::uint8_t> data);
Result<Digest> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// PKCS#7 always adds 1 to 16 bytes: the ciphertext is the next multiple of 16 above the size.
Result<Bytes> aes256_ecb_encrypt(Aes256Key key, std::span<const std::uint8_t> plaintext);
// Fails on a ciphertext that is empty or not whole blocks ("AES-256-ECB: ciphertext of {}
// bytes is not whole blocks") and on padding that is not PKCS#7 ("AES-256-ECB: bad padding").
Result<Bytes> aes256_ecb_decrypt(Aes256Key key, std::span<const std::uint8_t> ciphertext);

} // namespace tesk::crypto
