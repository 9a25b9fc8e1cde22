// The cryptographic primitives with Windows' CNG (bcrypt.dll).
// Implemented: SHA-256, HMAC-SHA256 (hash provider with BCRYPT_ALG_HANDLE_HMAC_FLAG),
// AES-256-ECB; encryption pads with BCRYPT_BLOCK_PADDING, decryption runs unpadded and checks
// the PKCS#7 bytes here, so that every Windows version (and Wine) rejects the same paddings as
// OpenSSL does on Linux.
// Not implemented: streaming input; every call opens and closes its own provider.
#include "tesk/base/crypto.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <fmt/format.h>

#include <limits>
#include <string>

namespace tesk::crypto {
namespace {

// Computes the digests and AES-256-ECB through CNG, opening a provider for each operation and
// turning a negative status into an Error that names the failed call. The two hash functions share
// digest and the two AES functions share run_cipher; decryption then passes its result to
// remove_padding. Algorithm, Key and Hash own one handle apiece. They are declared provider first,
// so on every return the key or hash is destroyed before the provider is closed.
bool ok(NTSTATUS status) {
  return status >= 0;
}

// The status is made unsigned so that it prints as eight hex digits: -1073741811 appears as
// 0xc000000d.
std::unexpected<Error> cng_failure(const char* what, const char* call, NTSTATUS status) {
  return fail(fmt::format("{}: {} failed (status 0x{:08x})", what, call,
                          static_cast<unsigned long>(status)));
}

// Owns a provider handle. Copying is deleted because two owners would close the same handle twice.
// Call open once per object: a second call would overwrite the handle without closing the first.
class Algorithm {
public:
  Algorithm() = default;
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  ~Algorithm() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  NTSTATUS open(LPCWSTR id, ULONG flags) {
    return BCryptOpenAlgorithmProvider(&handle_, id, nullptr, flags);
  }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns a symmetric key handle, with the same rules as Algorithm. The handle starts null, so a key
// that was never generated is not destroyed.
class Key {
public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  // Lets CNG store the new handle directly in this object, which then owns it. Use it for one
  // creation call only, as the old handle is not released first.
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// Owns a hash handle in the same way as Key; out() is for the one call that creates the hash.
class Hash {
public:
  Hash() = default;
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
  }
  BCRYPT_HASH_HANDLE* out() { return &handle_; }
  BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

// CNG takes non-const pointers for input it does not change.
PUCHAR input_pointer(std::span<const std::uint8_t> bytes) {
  return const_cast<PUCHAR>(bytes.data());
}

// CNG takes lengths as ULONG. The margin of one block keeps the output size in run_cipher, input
// plus 16, in range as well; digest uses the same limit.
bool fits_ulong(std::size_t size) {
  return size <= std::numeric_limits<ULONG>::max() - AES_BLOCK_SIZE;
}

// Runs SHA-256, or HMAC-SHA256 when `hmac` is set. Without it the key is not passed to CNG. `what`
// is the prefix of the error messages.
Result<Digest> digest(const char* what, std::span<const std::uint8_t> key,
                      std::span<const std::uint8_t> data, bool hmac) {
  if (!fits_ulong(key.size()) || !fits_ulong(data.size()))
    return fail(std::string(what) + ": input too large");
  Algorithm algorithm;
  // HMAC is chosen when the provider is opened, and the key then goes in with BCryptCreateHash;
  // the two must agree, so both depend on `hmac`.
  if (const auto s =
          algorithm.open(BCRYPT_SHA256_ALGORITHM, hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
      !ok(s))
    return cng_failure(what, "BCryptOpenAlgorithmProvider", s);
  Hash hash;
  // The null buffer with size 0 makes CNG allocate the memory of the hash object itself.
  if (const auto s = BCryptCreateHash(algorithm.get(), hash.out(), nullptr, 0,
                                      hmac ? input_pointer(key) : nullptr,
                                      hmac ? static_cast<ULONG>(key.size()) : 0, 0);
      !ok(s))
    return cng_failure(what, "BCryptCreateHash", s);
  if (const auto s =
          BCryptHashData(hash.get(), input_pointer(data), static_cast<ULONG>(data.size()), 0);
      !ok(s))
    return cng_failure(what, "BCryptHashData", s);
  Digest result{};
  if (const auto s = BCryptFinishHash(hash.get(), result.data(), DIGEST_SIZE, 0); !ok(s))
    return cng_failure(what, "BCryptFinishHash", s);
  return result;
}

Result<Bytes> run_cipher(Aes256Key key, std::span<const std::uint8_t> input, bool encrypt) {
  const char* what = "AES-256-ECB";
  if (!fits_ulong(input.size())) return fail("AES-256-ECB: input too large");
  Algorithm algorithm;
  if (const auto s = algorithm.open(BCRYPT_AES_ALGORITHM, 0); !ok(s))
    return cng_failure(what, "BCryptOpenAlgorithmProvider", s);
  auto* mode = const_cast<PUCHAR>(reinterpret_cast<const UCHAR*>(BCRYPT_CHAIN_MODE_ECB));
  // Must come before the key is generated: the key takes its chaining mode from the provider,
  // whose default for AES is CBC. The size is in bytes and includes the terminating wide zero.
  if (const auto s = BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE, mode,
                                       sizeof(BCRYPT_CHAIN_MODE_ECB), 0);
      !ok(s))
    return cng_failure(what, "BCryptSetProperty", s);
  Key handle;
  if (const auto s = BCryptGenerateSymmetricKey(algorithm.get(), handle.out(), nullptr, 0,
                                                input_pointer(key), AES256_KEY_SIZE, 0);
      !ok(s))
    return cng_failure(what, "BCryptGenerateSymmetricKey", s);
  // The spare block is for encryption, where padding turns 16 bytes into 32.
  Bytes out(input.size() + AES_BLOCK_SIZE);
  ULONG written = 0;
  const auto size = static_cast<ULONG>(input.size());
  const auto capacity = static_cast<ULONG>(out.size());
  // Only encryption passes the padding flag. Decryption returns as many bytes as it was given,
  // with the padding still at the end for remove_padding to check.
  const NTSTATUS s = encrypt
                         ? BCryptEncrypt(handle.get(), input_pointer(input), size, nullptr, nullptr,
                                         0, out.data(), capacity, &written, BCRYPT_BLOCK_PADDING)
                         : BCryptDecrypt(handle.get(), input_pointer(input), size, nullptr, nullptr,
                                         0, out.data(), capacity, &written, 0);
  if (!ok(s)) return cng_failure(what, encrypt ? "BCryptEncrypt" : "BCryptDecrypt", s);
  // Cuts the buffer to what CNG wrote, dropping the unused part of the spare block.
  out.resize(written);
  return out;
}

// PKCS#7: the last byte n is 1 to 16 and the last n bytes all equal n.
Result<Bytes> remove_padding(Bytes padded) {
  // Empty input gives 0, which the next check rejects together with a real zero byte. A block
  // ending in 03 03 03 loses three bytes and leaves 13; one ending in 02 03 fails, since n is 3
  // but the byte before differs; sixteen bytes of 0x10 leave an empty plaintext.
  const std::size_t n = padded.empty() ? 0 : padded.back();
  if (n == 0 || n > AES_BLOCK_SIZE || n > padded.size()) return fail("AES-256-ECB: bad padding");
  for (std::size_t i = padded.size() - n; i < padded.size(); ++i)
    if (padded[i] != n) return fail("AES-256-ECB: bad padding");
  padded.resize(padded.size() - n);
  return padded;
}

} // namespace

Result<Digest> sha256(std::span<const std::uint8_t> data) {
  return digest("SHA-256", {}, data, false);
}

Result<Digest> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  return digest("HMAC-SHA256", key, data, true);
}

Result<Bytes> aes256_ecb_encrypt(Aes256Key key, std::span<const std::uint8_t> plaintext) {
  return run_cipher(key, plaintext, true);
}

Result<Bytes> aes256_ecb_decrypt(Aes256Key key, std::span<const std::uint8_t> ciphertext) {
  // Checked before any CNG call, with the same message as on Linux. Padding makes even an empty
  // plaintext one block long, so an empty ciphertext cannot be valid.
  if (ciphertext.empty() || ciphertext.size() % AES_BLOCK_SIZE != 0)
    return fail("AES-256-ECB: ciphertext of " + std::to_string(ciphertext.size()) +
                " bytes is not whole blocks");
  auto padded = run_cipher(key, ciphertext, false);
  // A CNG failure is passed on unchanged, so it stays distinct from bad padding.
  if (!padded) return padded;
  return remove_padding(std::move(*padded));
}

} // namespace tesk::crypto
