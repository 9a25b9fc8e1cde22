// The crypto primitives against published vectors (FIPS-197, RFC 4231) and PKCS#7 failures.
#include "tesk/base/crypto.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::crypto {
namespace {

// Reads two digits per step, so "0b" becomes the single byte 11. Writing the bound as i + 1 < size
// stops an empty string from wrapping the unsigned size, and it leaves a lone last digit unread. A
// pair that does not start with a number makes std::stoi throw.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Gives a digest the same type as from_hex returns, so that EXPECT_EQ can compare the two directly
// and print both on failure.
Bytes as_bytes(const Digest& digest) {
  return Bytes(digest.begin(), digest.end());
}

// The 64 digits give 32 bytes, the length of an AES-256 key.
const Bytes FIPS_KEY = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// The vector must hold at least AES256_KEY_SIZE bytes: only its pointer is passed on, and its own
// size is not consulted.
Aes256Key key_of(const Bytes& key) {
  return Aes256Key(key.data(), AES256_KEY_SIZE);
}

TEST(Sha256, KnownDigests) {
  struct Case {
    Bytes input;
    const char* digest;
  };
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytes_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 0xDEADBEEF as a little-endian u64: the key of Bedrock's LAN discovery.
      {from_hex("efbeadde00000000"),
       "eed4c37861936c6ebb91ab9d195c1b489de46362d3bb8e30d8aab08bf217e6f3"},
  };
  for (const auto& c : cases) {
    const auto digest = sha256(c.input);
    // ASSERT rather than EXPECT, because the dereference on the next line needs a value.
    ASSERT_TRUE(digest.has_value()) << digest.error().text();
    EXPECT_EQ(as_bytes(*digest), from_hex(c.digest)) << c.digest;
  }
}

TEST(HmacSha256, Rfc4231Cases) {
  struct Case {
    Bytes key;
    Bytes data;
    const char* mac;
  };
  const Case cases[] = {
      {Bytes(20, 0x0b), bytes_of("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {Bytes(131, 0xaa), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    const auto mac = hmac_sha256(c.key, c.data);
    ASSERT_TRUE(mac.has_value()) << mac.error().text();
    EXPECT_EQ(as_bytes(*mac), from_hex(c.mac)) << c.mac;
  }
}

// The input is exactly one block long, and PKCS#7 still has to add padding, so the result is 32
// bytes instead of 16.
TEST(Aes256Ecb, Fips197BlockThenAFullPaddingBlock) {
  const auto sealed =
      aes256_ecb_encrypt(key_of(FIPS_KEY), from_hex("00112233445566778899aabbccddeeff"));
  ASSERT_TRUE(sealed.has_value()) << sealed.error().text();
  // FIPS-197 C.3, then sixteen bytes of 0x10 encrypted under the same key.
  EXPECT_EQ(*sealed, from_hex("8ea2b7ca516745bfeafc49904b496089"
                              "9f3b7504926f8bd36e3118e903a4cd4a"));
}

TEST(Aes256Ecb, EverySizeRoundTripsWithOneToSixteenPaddingBytes) {
  // Runs past the block boundaries at 16, 32 and 48. Size 15 gets one padding byte, while size 16
  // gets sixteen.
  for (std::size_t size = 0; size <= 48; ++size) {
    Bytes plain(size);
    for (std::size_t i = 0; i < size; ++i)
      plain[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto sealed = aes256_ecb_encrypt(key_of(FIPS_KEY), plain);
    ASSERT_TRUE(sealed.has_value()) << sealed.error().text();
    // Integer division makes the next multiple of 16 strictly above the size: 0 and 15 give 16, 16
    // gives 32.
    EXPECT_EQ(sealed->size(), (size / 16 + 1) * 16) << size;
    const auto opened = aes256_ecb_decrypt(key_of(FIPS_KEY), *sealed);
    ASSERT_TRUE(opened.has_value()) << size << ": " << opened.error().text();
    EXPECT_EQ(*opened, plain) << size;
  }
}

// One ciphertext block whose plaintext is `block`: ECB encrypts blocks independently, so it
// is the first block of the padded encryption.
Bytes raw_block(const Bytes& block) {
  // The block must be 16 bytes long. Encryption then yields 32 bytes, and keeping the first 16
  // drops the well-formed padding block, so decryption takes the last byte of `block` as its
  // padding count.
  auto sealed = aes256_ecb_encrypt(key_of(FIPS_KEY), block);
  return Bytes(sealed->begin(), sealed->begin() + 16);
}

TEST(Aes256Ecb, RejectsBadPaddingAndPartialBlocks) {
  // A PKCS#7 count runs from 1 to 16. Zero lies just below that range and 0x11, which is 17, just
  // above it.
  Bytes zero_pad(16, 0x41);
  zero_pad[15] = 0x00;
  Bytes over_long(16, 0x41);
  over_long[15] = 0x11;
  Bytes mixed(16, 0x41);
  mixed[14] = 0x03;
  mixed[15] = 0x02; // says two bytes, but the one before is not 0x02
  // The last byte claims indices 13 to 15. Bytes 14 and 15 agree with it, so only a check of the
  // whole run finds the 0x04 at index 13.
  Bytes unequal(16, 0x03);
  unequal[13] = 0x04; // three bytes claimed, one of them differs
  struct Case {
    const char* what;
    Bytes ciphertext;
    const char* error;
  };
  // Zero is a multiple of 16, yet an empty ciphertext is refused too, since padding gives even an
  // empty plaintext one block.
  const Case cases[] = {
      {"padding byte 0", raw_block(zero_pad), "AES-256-ECB: bad padding"},
      {"padding byte 17", raw_block(over_long), "AES-256-ECB: bad padding"},
      {"padding bytes that differ", raw_block(mixed), "AES-256-ECB: bad padding"},
      {"a differing byte inside the padding", raw_block(unequal), "AES-256-ECB: bad padding"},
      {"empty", {}, "AES-256-ECB: ciphertext of 0 bytes is not whole blocks"},
      {"a block and a byte", Bytes(17, 0x55),
       "AES-256-ECB: ciphertext of 17 bytes is not whole blocks"},
      {"half a block", Bytes(8, 0x55), "AES-256-ECB: ciphertext of 8 bytes is not whole blocks"},
  };
  for (const auto& c : cases) {
    const auto opened = aes256_ecb_decrypt(key_of(FIPS_KEY), c.ciphertext);
    ASSERT_FALSE(opened.has_value()) << c.what;
    EXPECT_EQ(opened.error().text(), c.error) << c.what;
  }
}

} // namespace
} // namespace tesk::crypto
