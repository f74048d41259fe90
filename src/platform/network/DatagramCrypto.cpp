/*
 * Provides the cryptographic steps for datagrams: X25519 key agreement, HKDF-SHA256 key
 * derivation, ChaCha20-Poly1305 sealing and a 128-bit SipHash written out by hand. OpenSSL does
 * all but the hash, in chains of calls that stop at the first failure; those functions then return
 * false and free their contexts either way. Nothing is kept between calls, so keys and nonce
 * counters are the caller's to hold.
 */
#include "platform/network/DatagramCrypto.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>

bool GenerateX25519KeyPair(uint8_t publicKey[kX25519KeySize], uint8_t privateKey[kX25519KeySize])
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    EVP_PKEY* key = nullptr;
    bool ok = context && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &key) == 1;
    size_t publicLength = kX25519KeySize, privateLength = kX25519KeySize;
    ok = ok && EVP_PKEY_get_raw_public_key(key, publicKey, &publicLength) == 1 &&
         EVP_PKEY_get_raw_private_key(key, privateKey, &privateLength) == 1;
    // Both free calls accept null, so a failure part way needs no path of its own.
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(context);
    return ok;
}

bool ComputeX25519Shared(const uint8_t privateKey[kX25519KeySize], const uint8_t peerPublicKey[kX25519KeySize],
                         uint8_t shared[kX25519KeySize])
{
    EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey, kX25519KeySize);
    EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublicKey, kX25519KeySize);
    EVP_PKEY_CTX* context = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
    size_t length = kX25519KeySize;
    // A low-order peer key gives an all-zero secret, which derive refuses.
    const bool ok = context && peer && EVP_PKEY_derive_init(context) == 1 &&
                    EVP_PKEY_derive_set_peer(context, peer) == 1 && EVP_PKEY_derive(context, shared, &length) == 1 &&
                    length == kX25519KeySize;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(peer);
    EVP_PKEY_free(own);
    // A failed call leaves zeros instead of a partly written secret, so the result must be checked
    // before shared is used.
    if (!ok)
        std::memset(shared, 0, kX25519KeySize);
    return ok;
}

// Salt and secret are mixed into one key, which is then expanded under info, so different info
// strings give independent outputs from the same secret. The info goes in without its ending zero
// byte. SHA-256 limits the output to 255 * 32 = 8160 bytes, and a longer request fails.
bool DeriveHkdfSha256(const uint8_t* secret, uint32_t secretLength, const uint8_t* salt, uint32_t saltLength,
                      const char* info, uint8_t* output, uint32_t outputLength)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    size_t length = outputLength;
    const bool ok = context && EVP_PKEY_derive_init(context) == 1 &&
                    EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_salt(context, salt, int(saltLength)) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(context, secret, int(secretLength)) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(context, reinterpret_cast<const unsigned char*>(info),
                                                int(std::strlen(info))) == 1 &&
                    EVP_PKEY_derive(context, output, &length) == 1 && length == outputLength;
    EVP_PKEY_CTX_free(context);
    return ok;
}

namespace
{

uint64_t LoadLittle64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Bits must be 1 to 63, as 0 would shift right by 64, which is undefined.
uint64_t RotateLeft(uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// Each step works on words that earlier steps have just changed, so the order is part of the
// result.
void SipRound(uint64_t v[4])
{
    v[0] += v[1];
    v[1] = RotateLeft(v[1], 13) ^ v[0];
    v[0] = RotateLeft(v[0], 32);
    v[2] += v[3];
    v[3] = RotateLeft(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = RotateLeft(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = RotateLeft(v[1], 17) ^ v[2];
    v[2] = RotateLeft(v[2], 32);
}

} // namespace

void ComputeSipHash128(const uint8_t key[kSipHashKeySize], const uint8_t* data, uint32_t length, uint8_t output[16])
{
    const uint64_t k0 = LoadLittle64(key), k1 = LoadLittle64(key + 8);
    // The 128-bit output marks the second word at the start.
    uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull ^ 0xee, k0 ^ 0x6c7967656e657261ull,
                     k1 ^ 0x7465646279746573ull};
    auto absorb = [&](uint64_t word) {
        v[3] ^= word;
        SipRound(v);
        SipRound(v);
        v[0] ^= word;
    };
    const uint32_t whole = length & ~7u;
    for (uint32_t i = 0; i < whole; i += 8)
        absorb(LoadLittle64(data + i));
    // The last word holds the length modulo 256 in its top byte and up to seven leftover bytes
    // below. For 13 bytes, whole is 8 and bytes 8 to 12 fill the low 40 bits. It is absorbed even
    // when no bytes are left over.
    uint64_t last = uint64_t(length & 0xFF) << 56;
    for (uint32_t i = whole; i < length; ++i)
        last |= uint64_t(data[i]) << (8 * (i - whole));
    absorb(last);
    v[2] ^= 0xee;
    for (int round = 0; round < 4; ++round)
        SipRound(v);
    uint64_t halves[2];
    halves[0] = v[0] ^ v[1] ^ v[2] ^ v[3];
    v[1] ^= 0xdd;
    for (int round = 0; round < 4; ++round)
        SipRound(v);
    halves[1] = v[0] ^ v[1] ^ v[2] ^ v[3];
    // Writes the lowest byte first, so the output does not depend on the host's byte order.
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i)
            output[8 * half + i] = uint8_t(halves[half] >> (8 * i));
}

namespace
{

// Four zero bytes, then the counter with its highest byte first: 258 puts 1 in nonce[10] and 2 in
// nonce[11].
void MakeNonce(uint64_t counter, uint8_t nonce[12])
{
    std::memset(nonce, 0, 4);
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = uint8_t(counter >> (56 - 8 * i));
}

} // namespace

// Writes length bytes of ciphertext and then the tag, so output needs length + kAeadTagSize bytes.
// A counter must not be used twice with one key, since that would repeat the key stream. The aad
// is authenticated but not written out.
bool SealAead(const uint8_t key[kAeadKeySize], uint64_t nonce, const uint8_t* aad, uint32_t aadLength,
              const uint8_t* plain, uint32_t length, uint8_t* output)
{
    uint8_t iv[12];
    MakeNonce(nonce, iv);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The aad call also sets written, to the aad length, which is why the final call uses it as an
    // offset only when there was a payload.
    int written = 0, finished = 0;
    bool ok = context && EVP_EncryptInit_ex(context, EVP_chacha20_poly1305(), nullptr, key, iv) == 1 &&
              (aadLength == 0 || EVP_EncryptUpdate(context, nullptr, &written, aad, int(aadLength)) == 1) &&
              (length == 0 || EVP_EncryptUpdate(context, output, &written, plain, int(length)) == 1) &&
              EVP_EncryptFinal_ex(context, output + (length ? written : 0), &finished) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, int(kAeadTagSize), output + length) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

// Key, counter and aad must be those used for sealing, or the tag check fails. Input shorter than
// a tag is refused with output untouched.
bool OpenAead(const uint8_t key[kAeadKeySize], uint64_t nonce, const uint8_t* aad, uint32_t aadLength,
              const uint8_t* sealed, uint32_t sealedLength, uint8_t* output)
{
    if (sealedLength < kAeadTagSize)
        return false;
    const uint32_t length = sealedLength - kAeadTagSize;
    uint8_t iv[12];
    MakeNonce(nonce, iv);
    uint8_t tag[kAeadTagSize];
    std::memcpy(tag, sealed + length, kAeadTagSize);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, finished = 0;
    const bool ok = context && EVP_DecryptInit_ex(context, EVP_chacha20_poly1305(), nullptr, key, iv) == 1 &&
                    (aadLength == 0 || EVP_DecryptUpdate(context, nullptr, &written, aad, int(aadLength)) == 1) &&
                    (length == 0 || EVP_DecryptUpdate(context, output, &written, sealed, int(length)) == 1) &&
                    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, int(kAeadTagSize), tag) == 1 &&
                    EVP_DecryptFinal_ex(context, output + (length ? written : 0), &finished) == 1;
    EVP_CIPHER_CTX_free(context);
    // Decryption writes plaintext before the final call checks the tag, so a failed check has to
    // wipe what is already there.
    if (!ok && length)
        std::memset(output, 0, length);
    return ok;
}
