// The cryptographic primitives with OpenSSL's libcrypto (EVP interface).
// Implemented: SHA-256, HMAC-SHA256, AES-256-ECB with PKCS#7 padding checked by OpenSSL.
// Not implemented: streaming input; every call takes the whole message.
#include "tesk/base/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <limits>
#include <memory>
#include <string>

namespace tesk::crypto {
namespace {

// Hashes, authenticates and encrypts whole messages through libcrypto, handing failures back as
// Error values. Both AES functions go through run_cipher and differ in a direction flag;
// decryption first checks that the input is whole blocks. The unique_ptr with this deleter owns
// the cipher context, so an early return from run_cipher still frees it.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP takes lengths as int. The limit leaves one block of room, so input plus padding still fits
// an int.
bool fits_int(std::size_t size) {
  return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()) - AES_BLOCK_SIZE;
}

Result<Bytes> run_cipher(Aes256Key key, std::span<const std::uint8_t> input, bool encrypt) {
  if (!fits_int(input.size())) return fail("AES-256-ECB: input too large");
  const CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return fail("AES-256-ECB: EVP_CIPHER_CTX_new failed");
  // ECB uses no IV, hence the null. EVP pads with PKCS#7 by default, so no call switches it on.
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr,
                        encrypt ? 1 : 0) != 1)
    return fail("AES-256-ECB: EVP_CipherInit_ex failed");
  // Padding can add a whole block: 16 bytes of plaintext become 32.
  Bytes out(input.size() + AES_BLOCK_SIZE);
  int written = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, input.data(),
                       static_cast<int>(input.size())) != 1)
    return fail("AES-256-ECB: EVP_CipherUpdate failed");
  int last = 0;
  // Must write behind the bytes of the update. Decrypting 32 bytes that hold a 20-byte plaintext
  // gives 16 from the update, which holds the last block back, and 4 here once the padding is
  // checked and removed.
  if (EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1)
    return fail(encrypt ? "AES-256-ECB: EVP_CipherFinal_ex failed" : "AES-256-ECB: bad padding");
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return out;
}

} // namespace

Result<Digest> sha256(std::span<const std::uint8_t> data) {
  Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != DIGEST_SIZE)
    return fail("SHA-256: EVP_Digest failed");
  return digest;
}

Result<Digest> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  // HMAC takes the key length as int but the data length as size_t, so only the key needs a limit.
  if (key.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return fail("HMAC-SHA256: key too large");
  Digest digest{};
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
           digest.data(), &size) == nullptr ||
      size != DIGEST_SIZE)
    return fail("HMAC-SHA256: HMAC failed");
  return digest;
}

Result<Bytes> aes256_ecb_encrypt(Aes256Key key, std::span<const std::uint8_t> plaintext) {
  return run_cipher(key, plaintext, true);
}

Result<Bytes> aes256_ecb_decrypt(Aes256Key key, std::span<const std::uint8_t> ciphertext) {
  // Empty input is refused because even an empty plaintext encrypts to one block of padding.
  if (ciphertext.empty() || ciphertext.size() % AES_BLOCK_SIZE != 0)
    return fail("AES-256-ECB: ciphertext of " + std::to_string(ciphertext.size()) +
                " bytes is not whole blocks");
  return run_cipher(key, ciphertext, false);
}

} // namespace tesk::crypto
