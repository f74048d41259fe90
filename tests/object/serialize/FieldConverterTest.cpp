/*
 * Stores a scalar under one type name and reads it by name into a field of another type, which
 * sends the value through the converter registered for that pair. The fixture brings up the object
 * system and the built-in converters for each test and takes them down again, because the registry
 * is shared by the whole program and one test replaces and clears its entries. Most checks go
 * through ReadAs, whose initial value shows whether the field was written at all.
 */
#include "LayoutTreeReaderFixtures.h"

#include "object/serialize/FieldConverters.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{

class FieldConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shut down first, so the set-up starts from the same state whatever ran before it.
        ShutdownObjectSystem();
        InitObjectSystem();
        GetTypeRegistry()->BuildIdTables();
        RegisterBuiltinFieldConverters();
    }
    void TearDown() override
    {
        UnregisterBuiltinFieldConverters();
        ShutdownObjectSystem();
    }

    // One stored scalar of type From read into a field of type To.
    template <class From, class To>
    To ReadAs(From stored, To initial, bool swapped = false, const char* currentType = ScalarTypeName<To>())
    {
        // The object's byte order and the reader's flag come from the same argument, since data
        // stored swapped must also be read as swapped.
        StoredObject object("Stored", swapped);
        object.Scalar("v", stored).Finish();
        StoredReader in(object, swapped ? kTransferSwapBytes : 0);
        LayoutTreeReader& reader = in.Open();
        To value = initial;
        reader.ReadNamedScalar(value, "v", currentType);
        // Also holds when no converter exists for the pair: the field is then left alone, and that
        // is not an error.
        EXPECT_FALSE(reader.HasError());
        return value;
    }
};

// The stored type decides the extension: int8 -1 becomes 0xFFFF in 16 bits, while uint8 0xFF
// becomes 255. Narrowing keeps the low bits of the value, not the first stored bytes, so 0x1234
// gives 0x34 in both byte orders.
TEST_F(FieldConverterTest, IntegersWidenNarrowAndTestNonZero)
{
    EXPECT_EQ(ReadAs<int8_t>(-1, int32_t(0)), -1);
    EXPECT_EQ(ReadAs<int8_t>(-1, uint16_t(0)), 0xFFFF);
    EXPECT_EQ(ReadAs<int8_t>(-1, uint64_t(0)), ~uint64_t(0));
    EXPECT_EQ(ReadAs<uint8_t>(0xFF, int16_t(0)), 0xFF);
    for (bool swapped : {false, true})
    {
        EXPECT_EQ(ReadAs<uint16_t>(0x1234, uint8_t(0), swapped), 0x34) << swapped;
        EXPECT_EQ(ReadAs<uint32_t>(0x89ABCDEF, int16_t(0), swapped), int16_t(0xCDEF)) << swapped;
        EXPECT_EQ(ReadAs<uint64_t>(0x1122334455667788ull, uint32_t(0), swapped), 0x55667788u) << swapped;
    }
    EXPECT_EQ(ReadAs<int16_t>(-2, uint32_t(0)), 0xFFFFFFFEu);
    EXPECT_EQ(ReadAs<uint16_t>(0xFFFE, uint32_t(0)), 0xFFFEu);
    EXPECT_EQ(ReadAs<int32_t>(-3, int64_t(0)), -3);
    EXPECT_EQ(ReadAs<uint32_t>(0xFFFFFFFD, int64_t(0)), int64_t(0xFFFFFFFD));
    EXPECT_EQ(ReadAs<uint64_t>(5, int64_t(0)), 5);
    // The low byte of 0x100 is zero, so the result is true only if the whole value is tested.
    EXPECT_EQ(ReadAs<uint32_t>(0x100, bool(false)), true);
    EXPECT_EQ(ReadAs<uint8_t>(0, bool(true)), false);

    // A stored bool byte of 2 is read as its byte, never as an invalid bool.
    StoredObject object;
    object.Scalar("v", uint8_t(2), kBoolTypeName).Finish();
    StoredReader in(object);
    int32_t wide = 0;
    in.Open().ReadNamedScalar(wide, "v", kSInt32TypeName);
    EXPECT_EQ(wide, 2);
}

// All the values are exact in both types, so plain equality is enough.
TEST_F(FieldConverterTest, FloatingPointConversions)
{
    EXPECT_EQ(ReadAs<float>(1.5f, double(0)), 1.5);
    EXPECT_EQ(ReadAs<double>(2.25, float(0)), 2.25f);
    EXPECT_EQ(ReadAs<int32_t>(-7, float(0)), -7.0f);
    for (bool swapped : {false, true})
        EXPECT_EQ(ReadAs<int32_t>(123456, float(0), swapped), 123456.0f);
}

// Conversion depends on the exact pair and direction. The 9 put in beforehand has to survive each
// of these reads.
TEST_F(FieldConverterTest, PairsWithoutAConverterKeepTheFieldsValue)
{
    EXPECT_EQ(ReadAs<float>(3.5f, int32_t(9)), 9);
    EXPECT_EQ(ReadAs<double>(3.5, int64_t(9)), 9);
    EXPECT_EQ(ReadAs<int64_t>(3, uint64_t(9)), 9u); // the path-id type converts to nothing
    EXPECT_EQ(ReadAs<uint32_t>(3, float(9)), 9.0f);
}

// A stored -1 of any of these widths means no class, and 0xFFFF counts as -1 instead of as id
// 65535. A known id gives its type; an unknown one gives a placeholder, the same pointer each time
// it is asked for.
TEST_F(FieldConverterTest, ClassIdsBecomeClassesPlaceholdersOrNull)
{
    const TypeInfo* sceneObject = SceneObject::GetClassTypeInfo();
    // Neither null nor a real type, so every expected result differs from it. It is only compared,
    // never dereferenced.
    const TypeInfo* marker = reinterpret_cast<const TypeInfo*>(uintptr_t(16));
    auto read = [&](auto stored) { return ReadAs(stored, marker, false, kClassReferenceTypeName); };

    EXPECT_EQ(read(int32_t(-1)), nullptr);
    EXPECT_EQ(read(uint32_t(0xFFFFFFFF)), nullptr);
    EXPECT_EQ(read(int16_t(-1)), nullptr);
    EXPECT_EQ(read(uint16_t(0xFFFF)), nullptr);
    EXPECT_EQ(read(int32_t(sceneObject->persistentClassId)), sceneObject);
    const TypeInfo* unknown = read(uint16_t(4321));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown, GetTypeRegistry()->GetPlaceholderType(4321));
    EXPECT_EQ(unknown->persistentClassId, 4321);
    EXPECT_EQ(read(int16_t(4321)), unknown);
}

TEST_F(FieldConverterTest, RegistryReplacesAndClears)
{
    EXPECT_NE(FindFieldConverter(kSInt32TypeName, kFloatTypeName), nullptr);
    EXPECT_EQ(FindFieldConverter(kFloatTypeName, kSInt32TypeName), nullptr);
    // Without captures the lambda converts to a plain function pointer, which can be compared with
    // what the registry returns.
    FieldConverter keep = [](void* field, LayoutTreeReader&)
    {
        std::memset(field, 0x5A, 4);
        return true;
    };
    RegisterFieldConverter(kSInt32TypeName, kFloatTypeName, keep);
    EXPECT_EQ(FindFieldConverter(kSInt32TypeName, kFloatTypeName), keep);
    ClearFieldConverters();
    EXPECT_EQ(FindFieldConverter(kSInt32TypeName, kFloatTypeName), nullptr);
    // With the registry empty, even a pair that has a built-in converter leaves the field at 4.
    EXPECT_EQ(ReadAs<int32_t>(-7, float(4)), 4.0f);
}

} // namespace
