/*
 * Checks ComputeSipHash128 against a fixed vector for the empty message and then against
 * libcrypto's SIPHASH for lengths 0 to 40. LibrarySipHash128 supplies the expected tag and hands
 * back an empty vector if a library step fails.
 */
#include "platform/network/DatagramCrypto.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace
{

// libcrypto's own SipHash-2-4 with the 128-bit output.
std::vector<uint8_t> LibrarySipHash128(const uint8_t key[16], const uint8_t* data, size_t length)
{
    std::vector<uint8_t> output(16);
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    EVP_MAC_CTX* context = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    // The parameter list stores a pointer to this variable, so it must live until the init call
    // has read it.
    size_t size = 16;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
    size_t written = 0;
    // The chain stops at the first failure, so a missing context is not used. Both frees below
    // accept null.
    const bool ok = context && EVP_MAC_init(context, key, 16, params) == 1 &&
                    EVP_MAC_update(context, data, length) == 1 &&
                    EVP_MAC_final(context, output.data(), &written, output.size()) == 1 && written == 16;
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
    if (!ok)
        output.clear();
    return output;
}

} // namespace

// SipHash works in 8-byte blocks, so lengths 0 to 40 meet each tail of 0 to 7 bytes, several times
// over.
TEST(DatagramCrypto, SipHashMatchesTheReferenceAtEveryTailLength)
{
    uint8_t key[16], message[40];
    for (int i = 0; i < 16; ++i)
        key[i] = uint8_t(i);
    for (int i = 0; i < 40; ++i)
        message[i] = uint8_t(i);
    // The published vector for the empty message under the key 00..0f.
    const uint8_t empty[16] = {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6,
                               0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93};
    uint8_t output[16];
    ComputeSipHash128(key, message, 0, output);
    EXPECT_EQ(0, std::memcmp(output, empty, 16));
    for (uint32_t length = 0; length <= 40; ++length)
    {
        SCOPED_TRACE(length);
        ComputeSipHash128(key, message, length, output);
        const std::vector<uint8_t> expected = LibrarySipHash128(key, message, length);
        // Stops on an empty library result, which would otherwise look like a wrong tag.
        ASSERT_EQ(expected.size(), 16u);
        EXPECT_EQ(std::vector<uint8_t>(output, output + 16), expected);
    }
    // Another key gives another tag.
    uint8_t other[16];
    // One flipped key bit must reach the tag. Equal tags under the changed key come first, then
    // the bit is flipped back and the tags must differ.
    key[0] ^= 1;
    ComputeSipHash128(key, message, 14, other);
    ComputeSipHash128(key, message, 14, output);
    EXPECT_EQ(0, std::memcmp(other, output, 16));
    key[0] ^= 1;
    ComputeSipHash128(key, message, 14, output);
    EXPECT_NE(0, std::memcmp(other, output, 16));
}
