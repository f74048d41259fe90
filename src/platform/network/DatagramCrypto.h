#pragma once

#include <cstdint>

// The primitives of secure datagrams, over libcrypto: X25519 key agreement,
// HKDF with SHA-256, and ChaCha20-Poly1305 sealing with a 64-bit counter as
// the nonce. Every call answers false on any failure (a bad key, a forged or
// damaged datagram) and then leaves nothing usable in its output.
constexpr uint32_t kX25519KeySize = 32;
constexpr uint32_t kAeadKeySize = 32;
constexpr uint32_t kAeadTagSize = 16;

bool GenerateX25519KeyPair(uint8_t publicKey[kX25519KeySize], uint8_t privateKey[kX25519KeySize]);
bool ComputeX25519Shared(const uint8_t privateKey[kX25519KeySize], const uint8_t peerPublicKey[kX25519KeySize],
                         uint8_t shared[kX25519KeySize]);
bool DeriveHkdfSha256(const uint8_t* secret, uint32_t secretLength, const uint8_t* salt, uint32_t saltLength,
                      const char* info, uint8_t* output, uint32_t outputLength);
// SipHash-2-4 with its 128-bit output: a keyed MAC of short messages that
// costs a few dozen nanoseconds, with no allocation and no library call.
constexpr uint32_t kSipHashKeySize = 16;
void ComputeSipHash128(const uint8_t key[kSipHashKeySize], const uint8_t* data, uint32_t length, uint8_t output[16]);
// output holds length + kAeadTagSize bytes: the cipher text, then the tag.
bool SealAead(const uint8_t key[kAeadKeySize], uint64_t nonce, const uint8_t* aad, uint32_t aadLength,
              const uint8_t* plain, uint32_t length, uint8_t* output);
// output holds sealedLength - kAeadTagSize bytes.
bool OpenAead(const uint8_t key[kAeadKeySize], uint64_t nonce, const uint8_t* aad, uint32_t aadLength,
              const uint8_t* sealed, uint32_t sealedLength, uint8_t* output);
