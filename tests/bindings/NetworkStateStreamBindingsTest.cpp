/*
 * Writes one value of each kind into a BitStream through the stream bindings, reads them back
 * through the same functions and compares. One function serves both directions: the stream behind
 * the script object decides whether the pointed-to value is a source or a target. The calls pass
 * no names or positions, so the reads have to follow the order of the writes.
 */
#include "bindings/NetworkStateStreamBindings.h"

#include "WrappedObjectsSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

class NetworkStateStreamBindingsTest : public ::testing::Test
{
protected:
    WrappedObjects scripts;
};

TEST_F(NetworkStateStreamBindingsTest, MembersRunTheStreamBothWays)
{
    BitStream bits;
    NetworkStateStream writer(bits, false);
    ScriptObject* self = WrappedObjects::WrapPointer(&writer);
    EXPECT_EQ(NetworkStreamIsWriting(self), 1);
    EXPECT_EQ(NetworkStreamIsReading(self), 0);
    uint8_t flag = 1;
    uint16_t character = 'x';
    int16_t shortValue = -9;
    int32_t intValue = 123456;
    float floatValue = 0.75f;
    Vector3 vector(1, 2, 3);
    Quaternion rotation(0, 0, 1, 0);
    ReplicaId id = ReplicaId::Allocated(500);
    ScriptObject* text = NewScriptString("sent");
    NetworkStreamSerializeBool(self, &flag);
    NetworkStreamSerializeChar(self, &character);
    NetworkStreamSerializeShort(self, &shortValue);
    NetworkStreamSerializeInt(self, &intValue);
    NetworkStreamSerializeFloat(self, &floatValue, 0);
    NetworkStreamSerializeVector3(self, &vector, 0);
    NetworkStreamSerializeQuaternion(self, &rotation, 0);
    NetworkStreamSerializeReplicaId(self, &id);
    // The string goes in by the address of its reference, because the same call must be able to
    // replace that reference when reading. textIn below starts as null for this reason.
    NetworkStreamSerializeString(self, &text);

    // Built over the bits just filled, with true selecting reading; the writer above was given
    // false.
    NetworkStateStream reader(bits, true);
    ScriptObject* in = WrappedObjects::WrapPointer(&reader);
    EXPECT_EQ(NetworkStreamIsReading(in), 1);
    uint8_t flagIn = 0;
    uint16_t characterIn = 0;
    int16_t shortIn = 0;
    int32_t intIn = 0;
    float floatIn = 0;
    Vector3 vectorIn;
    Quaternion rotationIn;
    ReplicaId idIn;
    ScriptObject* textIn = nullptr;
    NetworkStreamSerializeBool(in, &flagIn);
    NetworkStreamSerializeChar(in, &characterIn);
    NetworkStreamSerializeShort(in, &shortIn);
    NetworkStreamSerializeInt(in, &intIn);
    NetworkStreamSerializeFloat(in, &floatIn, 0);
    NetworkStreamSerializeVector3(in, &vectorIn, 0);
    NetworkStreamSerializeQuaternion(in, &rotationIn, 0);
    NetworkStreamSerializeReplicaId(in, &idIn);
    NetworkStreamSerializeString(in, &textIn);
    EXPECT_EQ(flagIn, 1);
    EXPECT_EQ(characterIn, 'x');
    EXPECT_EQ(shortIn, -9);
    EXPECT_EQ(intIn, 123456);
    // 0.75 has an exact binary form, so plain equality is enough for a value that comes back
    // unchanged.
    EXPECT_EQ(floatIn, 0.75f);
    EXPECT_EQ(vectorIn, vector);
    EXPECT_EQ(rotationIn.z, 1.0f);
    EXPECT_EQ(idIn, id);
    // Ends the test on a null string, before the conversion below uses it.
    ASSERT_NE(textIn, nullptr);
    EXPECT_EQ(ScriptStringToStdString(textIn), "sent");
}

TEST_F(NetworkStateStreamBindingsTest, AStreamObjectWithoutItsStreamRaises)
{
    ScriptObject* empty = WrappedObjects::EmptyWrapper();
    int32_t value = 0;
    ScriptObject* text = nullptr;
    // Two kinds of unusable receiver are covered: an empty wrapper and a null object.
    const std::vector<std::function<void()>> calls = {
        [&] { NetworkStreamSerializeInt(empty, &value); },
        [&] { NetworkStreamSerializeString(empty, &text); },
        [&] { NetworkStreamIsReading(empty); },
        [&] { NetworkStreamIsWriting(nullptr); },
    };
    // The message is searched for the shared text, so a raise for some other reason does not pass.
    for (const auto& call : calls)
        EXPECT_NE(WrappedObjects::Raised(call).find(kNetworkStreamUnusableText), std::string::npos);
}

} // namespace
