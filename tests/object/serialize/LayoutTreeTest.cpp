/*
 * Builds layout trees from objects of small test classes and compares the nodes with hand-written
 * lists. A class describes its fields in Transfer, which BuildLayoutTree runs with a
 * TypeLayoutBuilder; the nodes lie in one array in depth-first order, and the tests address them
 * by position. The fixture registers the classes afresh for each test and creates objects through
 * the registry, so a test destroys what it made before the object system shuts down. The equality
 * test then changes nodes by hand to find which properties count in a comparison, and two tests
 * work on names or a bare tree without an object.
 */
#include "core/containers/CommonStrings.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

// A scalar of the given size, as value types declare theirs. These bodies
// describe layouts only; the other passes see no fields.
template <class Pass>
void Scalar(Pass& pass, const char* name, const char* typeName, const void* address, int32_t size,
            uint32_t metaFlags = 0)
{
    // The test is made at compile time, so a pass without BeginField or SetByteSize still
    // compiles: its copy of this function is empty.
    if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
    {
        pass.BeginField(name, typeName, address, metaFlags);
        pass.SetByteSize(size);
        pass.EndField();
    }
}

class NoFields : public SceneObject
{
    GANNET_CLASS(NoFields, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
};
GANNET_DEFINE_TRANSFER_ENTRIES(NoFields)

class OneInt : public SceneObject
{
    GANNET_CLASS(OneInt, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        Scalar(pass, "m_Value", "int", &value, 4);
    }
    int32_t value = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OneInt)

// Adds no field: its base's layout under its own root type name.
class OneIntDerived : public OneInt
{
    GANNET_CLASS(OneIntDerived, OneInt)
    GANNET_TRANSFER_ENTRIES()
public:
    using OneInt::OneInt;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OneIntDerived)

class Mixed : public SceneObject
{
    GANNET_CLASS(Mixed, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (std::is_same_v<Pass, TypeLayoutBuilder>)
            DescribeLayout(pass);
    }
    // Not a template, because SetVersion, Align and BeginArray are called on the layout builder
    // alone. Transfer reaches it from a discarded branch for other passes, which therefore need
    // none of these calls.
    void DescribeLayout(TypeLayoutBuilder& pass)
    {
        // No field is open yet, so the version lands on the root node. Moved below a BeginField it
        // would mark that field instead.
        pass.SetVersion(3);
        // A struct of one byte and alignment.
        pass.BeginField("m_Packed", "PackedFlag", &flag, 0);
        Scalar(pass, "m_Flag", "UInt8", &flag, 1);
        // Must follow m_Flag and precede EndField: the align mark goes to the node just closed,
        // m_Flag, and its ancestors m_Packed and Base are marked as containing an alignment.
        pass.Align();
        pass.EndField();
        Scalar(pass, "m_After", "int", &after, 4);
        // An array of 4-byte values.
        pass.BeginArray("m_Values", "vector", &count, 0);
        // An element has no fixed place inside the object, hence the null address. Only the
        // element is described here; the "size" node in front of it comes from BeginArray.
        Scalar(pass, kArrayElementFieldName, "int", nullptr, 4);
        pass.EndArray();
        // An object reference: file id and path id.
        pass.BeginField("m_Owner", "PPtr<Owner>", &owner, 0x41);
        Scalar(pass, "m_FileID", "int", &owner, 4);
        Scalar(pass, "m_PathID", "SInt64", &owner, 8);
        pass.EndField();
        // Borrows the address of m_After, as x does below. Node sizes come from the size argument,
        // so fields may share a member without changing the expected list.
        Scalar(pass, "m_Hidden", "int", &after, 4, kMetaNoIndex);
        Scalar(pass, "x", "float", &after, 4);
    }
    uint8_t flag = 0;
    int32_t after = 0;
    int32_t count = 0;
    int64_t owner = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(Mixed)

class LayoutTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops whatever an earlier test in the same process may have left registered, so the ids
        // below start from a clean registry.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<NoFields>({400, "NoFields"});
        RegisterClass<OneInt>({401, "OneInt"});
        RegisterClass<OneIntDerived>({402, "OneIntDerived"});
        RegisterClass<Mixed>({403, "Mixed"});
        // Runs after the last registration so that the id tables cover the four classes.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    // Creates the object from the type info of T and returns the base pointer. The caller casts it
    // if it needs the members, and passes it to DestroySceneObject before the test ends.
    template <class T> SceneObject* Make()
    {
        return CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0);
    }
};

// Name, type name, byte size, index, meta flags and depth of each node, depth first.
struct NodeView
{
    std::string name;
    std::string type;
    int32_t size;
    int32_t index;
    uint32_t meta;
    int depth;
    bool operator==(const NodeView&) const = default;
};

// Flattens the tree by walking node positions. Since nodes are stored depth first, order and depth
// together give the full shape: depths 0, 1, 2, 1 mean a root with two children, the first having
// a child of its own.
std::vector<NodeView> View(const LayoutTree& tree)
{
    std::vector<NodeView> out;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        LayoutTreeIterator it(&tree, i);
        out.push_back({it.Name(), it.TypeName(), it.GetNode().byteSize, it.GetNode().index,
                       it.GetNode().metaFlags, it.GetNode().depth});
    }
    return out;
}

TEST_F(LayoutTreeTest, NoFieldsOneFieldAndAClassThatAddsNone)
{
    SceneObject* empty = Make<NoFields>();
    LayoutTree emptyTree(kLayoutTreeCategory);
    BuildLayoutTree(*empty, emptyTree, 0);
    // A class without fields has byte size 0, not the -1 that stands for a size that is not fixed.
    EXPECT_EQ(View(emptyTree), std::vector<NodeView>({{"Base", "NoFields", 0, 0, 0, 0}}));

    OneInt* one = static_cast<OneInt*>(Make<OneInt>());
    LayoutTree oneTree(kLayoutTreeCategory);
    BuildLayoutTree(*one, oneTree, 0);
    EXPECT_EQ(View(oneTree),
              std::vector<NodeView>({{"Base", "OneInt", 4, 0, 0, 0}, {"m_Value", "int", 4, 1, 0, 1}}));
    EXPECT_EQ(oneTree.GetByteOffset(0), 0);
    // The byte offset of a field is its distance from the start of the object, so base class
    // members and any virtual table pointer count too.
    EXPECT_EQ(oneTree.GetByteOffset(1),
              int32_t(reinterpret_cast<char*>(&one->value) - reinterpret_cast<char*>(one)));
    // The tree has two nodes; asking for a position beyond them gives -1 and is allowed.
    EXPECT_EQ(oneTree.GetByteOffset(7), -1);

    SceneObject* derived = Make<OneIntDerived>();
    LayoutTree derivedTree(kLayoutTreeCategory);
    BuildLayoutTree(*derived, derivedTree, 0);
    std::vector<NodeView> expected = View(oneTree);
    // The inherited field must come out identical, so the root's type name is the one difference
    // allowed.
    expected[0].type = "OneIntDerived";
    EXPECT_EQ(View(derivedTree), expected);

    DestroySceneObject(empty);
    DestroySceneObject(one);
    DestroySceneObject(derived);
}

TEST_F(LayoutTreeTest, AlignmentArraysReferencesAndSuppressedIndices)
{
    SceneObject* mixed = Make<Mixed>();
    LayoutTree tree(kLayoutTreeCategory);
    // With this flag a field marked kMetaNoIndex gets index -1 and uses up no number: m_Hidden is
    // the node at position 10, yet x behind it takes index 10.
    BuildLayoutTree(*mixed, tree, kTransferSkipIndexOfMarked);
    // A parent's size is the sum of its children, as in 4 + 8 = 12 for m_Owner. The array has no
    // fixed size, so it gets -1 and passes that up to the root. Flags 0x41 on m_Owner also reach
    // its two children.
    std::vector<NodeView> expected = {
        {"Base", "Mixed", -1, 0, kMetaContainsAlign, 0},
        {"m_Packed", "PackedFlag", 1, 1, kMetaContainsAlign, 1},
        {"m_Flag", "UInt8", 1, 2, kMetaAlignAfter, 2},
        {"m_After", "int", 4, 3, 0, 1},
        {"m_Values", "vector", -1, 4, 0, 1},
        {"size", "int", 4, 5, 0, 2},
        {"data", "int", 4, 6, 0, 2},
        {"m_Owner", "PPtr<Owner>", 12, 7, 0x41, 1},
        {"m_FileID", "int", 4, 8, 0x41, 2},
        {"m_PathID", "SInt64", 8, 9, 0x41, 2},
        {"m_Hidden", "int", 4, -1, kMetaNoIndex, 1},
        {"x", "float", 4, 10, 0, 1},
    };
    EXPECT_EQ(View(tree), expected);
    // Version 3 was set on the root; nodes that set none have version 1.
    EXPECT_EQ(tree.GetNode(0).version, 3);
    EXPECT_EQ(tree.GetNode(1).version, 1);
    // The mark sits on m_Values itself, not on its "size" or "data" child.
    EXPECT_EQ(tree.GetNode(4).isArray, 1);
    EXPECT_EQ(tree.GetNode(5).isArray, 0);

    // Without the transfer flag the marked node takes its index.
    LayoutTree plain(kLayoutTreeCategory);
    BuildLayoutTree(*mixed, plain, 0);
    EXPECT_EQ(plain.GetNode(10).index, 10);
    EXPECT_EQ(plain.GetNode(11).index, 11);
    DestroySceneObject(mixed);
}

TEST_F(LayoutTreeTest, NamesAreInternedOncePerTreeAndCommonNamesCostNothing)
{
    SceneObject* mixed = Make<Mixed>();
    LayoutTree tree(kLayoutTreeCategory);
    BuildLayoutTree(*mixed, tree, 0);
    // "int", "size", "data", "x", "float", "Base", "UInt8", "SInt64", "vector" are common texts.
    const DynamicArray<char>& buffer = tree.GetStringBuffer();
    std::vector<std::string> own;
    // The buffer holds zero-terminated texts back to back, so each step is the length plus one:
    // "Mixed" at 0, "PackedFlag" at 6, "m_Packed" at 17.
    for (uint32_t at = 0; at < buffer.size(); at += uint32_t(std::strlen(buffer.data() + at)) + 1)
        own.push_back(buffer.data() + at);
    // Type name before field name, each text once.
    EXPECT_EQ(own,
              std::vector<std::string>({"Mixed", "PackedFlag", "m_Packed", "m_Flag", "m_After", "m_Values",
                                        "PPtr<Owner>", "m_Owner", "m_FileID", "m_PathID", "m_Hidden"}));
    // Node 3 is m_After of type int. Its type name is a common text, shown by the bit in the
    // offset, while its field name lies in the tree's own buffer.
    EXPECT_NE(tree.GetNode(3).typeNameOffset & kLayoutCommonStringBit, 0u);
    EXPECT_EQ(tree.GetNode(3).fieldNameOffset & kLayoutCommonStringBit, 0u);
    DestroySceneObject(mixed);
}

TEST_F(LayoutTreeTest, IteratorNavigation)
{
    SceneObject* mixed = Make<Mixed>();
    LayoutTree tree(kLayoutTreeCategory);
    BuildLayoutTree(*mixed, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    LayoutTreeIterator packed = root.FirstChild();
    EXPECT_STREQ(packed.Name(), "m_Packed");
    EXPECT_STREQ(packed.NextSibling().Name(), "m_After");
    EXPECT_STREQ(packed.LastSibling().Name(), "x");
    // m_Flag is an only child. The node stored right after it, m_After, has a smaller depth and
    // must not be taken for a sibling.
    EXPECT_TRUE(packed.FirstChild().NextSibling().IsNull());
    EXPECT_EQ(packed.FirstChild().Parent().GetIndex(), packed.GetIndex());
    EXPECT_TRUE(root.Parent().IsNull());
    EXPECT_TRUE(root.NextSibling().IsNull());
    // Node 11 is the last one, so the search for a child must stop at the end of the array.
    EXPECT_TRUE(LayoutTreeIterator(&tree, 11).FirstChild().IsNull());
    DestroySceneObject(mixed);
}

TEST_F(LayoutTreeTest, TreeEquality)
{
    SceneObject* mixed = Make<Mixed>();
    LayoutTree a(kLayoutTreeCategory);
    LayoutTree b(kLayoutTreeCategory);
    BuildLayoutTree(*mixed, a, 0);
    BuildLayoutTree(*mixed, b, kTransferSkipIndexOfMarked);
    LayoutTreeIterator ra(&a, 0), rb(&b, 0);
    EXPECT_TRUE(LayoutTreesEqual(ra, rb)); // indices differ

    // Neither these flag bits nor the array mark count in a comparison.
    b.GetNode(8).metaFlags |= 0x10 | kMetaContainsAlign;
    b.GetNode(4).isArray = 0;
    EXPECT_TRUE(LayoutTreesEqual(ra, rb));

    // The align-after bit does count, since it moves the data that follows. From here each change
    // is undone before the next, so one difference at a time decides the result.
    b.GetNode(6).metaFlags |= kMetaAlignAfter;
    EXPECT_FALSE(LayoutTreesEqual(ra, rb));
    b.GetNode(6).metaFlags &= ~kMetaAlignAfter;

    b.GetNode(7).version = 2;
    EXPECT_FALSE(LayoutTreesEqual(ra, rb));
    b.GetNode(7).version = 1;

    b.GetNode(3).byteSize = 8;
    EXPECT_FALSE(LayoutTreesEqual(ra, rb));
    b.GetNode(3).byteSize = 4;
    EXPECT_TRUE(LayoutTreesEqual(ra, rb));

    // Different root type names: a class and one that adds no fields.
    SceneObject* one = Make<OneInt>();
    SceneObject* derived = Make<OneIntDerived>();
    LayoutTree oneTree(kLayoutTreeCategory), derivedTree(kLayoutTreeCategory);
    BuildLayoutTree(*one, oneTree, 0);
    BuildLayoutTree(*derived, derivedTree, 0);
    EXPECT_FALSE(LayoutTreesEqual(LayoutTreeIterator(&oneTree, 0), LayoutTreeIterator(&derivedTree, 0)));
    // Comparison covers the subtree below the given nodes. Starting at m_Value leaves out the
    // roots, whose type names are what differs.
    EXPECT_TRUE(LayoutTreesEqual(LayoutTreeIterator(&oneTree, 1), LayoutTreeIterator(&derivedTree, 1)));
    EXPECT_FALSE(LayoutTreesEqual(ra, LayoutTreeIterator(&oneTree, 0)));

    DestroySceneObject(mixed);
    DestroySceneObject(one);
    DestroySceneObject(derived);
}

TEST(LayoutTreeNames, EqualityOfNames)
{
    const char* common = CommonStringsBegin() + 1; // "Array"
    std::string copy = "Array";
    EXPECT_TRUE(LayoutTreeNameEquals(common, common));
    // The copy lies at another address, so the text decides and not the pointer.
    EXPECT_TRUE(LayoutTreeNameEquals(common, copy.c_str()));
    EXPECT_TRUE(LayoutTreeNameEquals(nullptr, nullptr));
    EXPECT_FALSE(LayoutTreeNameEquals(common, nullptr));
    EXPECT_FALSE(LayoutTreeNameEquals("Base", "Array"));
}

TEST(LayoutTreeNames, NewTreeHasOneRoot)
{
    LayoutTree tree(kLayoutTreeCategory);
    ASSERT_EQ(tree.GetNodeCount(), 1);
    const LayoutTreeNode& root = tree.GetNode(0);
    EXPECT_EQ(root.version, 1);
    // Size and index are -1 until something sets them; BuildLayoutTree gives the root index 0.
    EXPECT_EQ(root.byteSize, -1);
    EXPECT_EQ(root.index, -1);
    EXPECT_EQ(root.depth, 0);
    int32_t child = tree.AddChild(0);
    EXPECT_EQ(tree.GetNode(child).depth, 1);
    // Offsets may be set for positions that have no node yet: the tree has two nodes here.
    // Positions skipped on the way, such as 4, read as -1.
    tree.SetByteOffset(5, 12);
    EXPECT_EQ(tree.GetByteOffset(5), 12);
    EXPECT_EQ(tree.GetByteOffset(4), -1);
}

} // namespace
