/*
 * Writes transforms as binary records, reads them back in both byte orders and through a layout
 * tree, and checks the repair of damaged values and links. Bytes builds records by hand, so the
 * layout is pinned down without relying on the writer, and the same records can hold links that
 * contradict one another. Loose transforms, which have no entity, serve as targets for reading.
 * Reading takes the links as stored; CheckAfterDataCopy is the later step that makes them agree.
 * References are instance ids with a zero 64-bit part, except where a converter is set and
 * kTransferObjectRefs is passed.
 */
#include "TransformTestSupport.h"

#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"

#include <cstring>
#include <limits>

namespace
{

class TransformSerializationTest : public TransformFixture
{
protected:
    // Runs the caller's transfer between Init and Finish. The writer has to finish before the
    // array is returned, so that everything still held back has reached it.
    template <class Body> static DynamicArray<uint8_t> Write(Body&& body, uint32_t flags)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer(flags);
        writer.Init(&cache);
        body(writer);
        writer.Finish();
        return bytes;
    }
    // Reads one object from the whole array. The check of End() makes a pass that reads too little
    // or too much fail even when the fields look right.
    template <class Reader> static void Read(SceneObject& object, const DynamicArray<uint8_t>& bytes, uint32_t flags)
    {
        ByteArrayBlockSource source(bytes);
        Reader reader(flags, MemoryCategory::Default);
        reader.Init(&source, 0, bytes.size());
        object.TransferRead(reader);
        EXPECT_EQ(reader.End(), bytes.size());
    }
    // The swapped reader has its own transfer entry in the object and needs the swap flag, so it
    // cannot share the template above.
    static void ReadSwapped(SceneObject& object, const DynamicArray<uint8_t>& bytes)
    {
        ByteArrayBlockSource source(bytes);
        SwappedBinaryReader reader(kTransferSwapBytes, MemoryCategory::Default);
        reader.Init(&source, 0, bytes.size());
        object.TransferReadSwapped(reader);
        EXPECT_EQ(reader.End(), bytes.size());
    }
    // Makes a transform with reset values and no entity. No entity will destroy it, so it is noted
    // in m_Loose for TearDown.
    Transform* Loose()
    {
        auto* t = Make<Transform>();
        t->Reset();
        m_Loose.push_back(t);
        return t;
    }
    // Loose transforms may hold links to the fixture's nodes, so they go first, while those nodes
    // are still there.
    void TearDown() override
    {
        for (Transform* t : m_Loose)
            DestroySceneObject(t);
        TransformFixture::TearDown();
    }
    std::vector<Transform*> m_Loose;
};

// Little- or big-endian words of a hand-built record.
struct Bytes
{
    bool big = false;
    std::vector<uint8_t> data;
    // Writes four bytes, highest first when big is set: 0x01020304 becomes 01 02 03 04, and
    // otherwise 04 03 02 01.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(v >> (big ? 24 - 8 * i : 8 * i)));
    }
    void U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            data.push_back(uint8_t(v >> (big ? 56 - 8 * i : 8 * i)));
    }
    void F(float f)
    {
        // memcpy takes over the bit pattern of the float without breaking the aliasing rules, and
        // U32 then puts it in the chosen byte order.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // A reference is 12 bytes, a 32-bit id and then a 64-bit part that stays zero when no
    // converter is used.
    void Ref(int32_t id) { U32(uint32_t(id)), U64(0); }
    DynamicArray<uint8_t> Array() const
    {
        DynamicArray<uint8_t> out(MemoryCategory::Default);
        for (uint8_t b : data)
            out.PushBack(b);
        return out;
    }
};

// One record in stored order: owner, rotation, position, scale, child count, one child, parent.
// The rotation comes before the position, the other way round from the arguments of SetLocalPose.
Bytes Fixture(bool big, int32_t owner, int32_t child, int32_t parent)
{
    Bytes b{big, {}};
    b.Ref(owner);
    for (float f : {0.0f, 0.6f, 0.0f, 0.8f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
        b.F(f);
    b.U32(1);
    b.Ref(child);
    b.Ref(parent);
    return b;
}

TEST_F(TransformSerializationTest, BinaryFormIsExactInBothByteOrders)
{
    Entity* root = MakeNode();
    Entity* child = MakeNode(root);
    Transform* t = TransformOf(root);
    t->SetLocalPose(Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), Vector3(4, 5, 6));
    const Bytes expected = Fixture(false, root->GetInstanceId(), TransformOf(child)->GetInstanceId(), 0);
    DynamicArray<uint8_t> written = Write([&](BinaryWriter& w) { t->TransferWrite(w); }, 0);
    ASSERT_EQ(written.size(), 80u) << "12 owner + 16 + 12 + 12 + 4 + 12 child + 12 parent, no padding";
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected.data);
    // The live values are in the tree and the stored ones are a separate copy. Writing refreshes
    // that copy first, so it is current even though nothing else asked for it.
    EXPECT_EQ(t->GetStoredPosition(), Vector3(1, 2, 3)) << "the write brought the stored copy up to date";

    for (bool big : {false, true})
    {
        Transform* read = Loose();
        // t does not list the new transform as a child, yet the read accepts t as its parent,
        // because reading alone does not compare the two sides of a link.
        const DynamicArray<uint8_t> bytes = Fixture(big, 0, TransformOf(child)->GetInstanceId(), t->GetInstanceId()).Array();
        if (big)
            ReadSwapped(*read, bytes);
        else
            Read<BinaryReader>(*read, bytes, 0);
        EXPECT_EQ(read->GetStoredRotation(), Quaternion(0, 0.6f, 0, 0.8f)) << big;
        EXPECT_EQ(read->GetStoredPosition(), Vector3(1, 2, 3)) << big;
        EXPECT_EQ(read->GetStoredScale(), Vector3(4, 5, 6)) << big;
        ASSERT_EQ(read->GetChildCount(), 1) << big;
        EXPECT_EQ(read->GetChildTransform(0), TransformOf(child)) << big;
        EXPECT_EQ(read->GetParentTransform(), t) << big;
    }
}

// Stored references through a converter that records the pairs it is handed.
class RecordingConverter : public ObjectRefConverter
{
public:
    struct Stored
    {
        int32_t fileId;
        int64_t pathId;
        bool operator==(const Stored&) const = default;
    };
    // An id that is not in the table, 0 included, is stored as the pair 0, 0.
    void ToStored(InstanceId id, int32_t& fileId, int64_t& pathId) override
    {
        const auto it = byId.find(id);
        fileId = it == byId.end() ? 0 : it->second.fileId;
        pathId = it == byId.end() ? 0 : it->second.pathId;
    }
    // Notes the pair before looking it up, so pairs that match nothing and resolve to 0 are
    // recorded as well.
    InstanceId FromStored(int32_t fileId, int64_t pathId) override
    {
        read.push_back({fileId, pathId});
        for (const auto& [id, stored] : byId)
            if (stored == Stored{fileId, pathId})
                return id;
        return 0;
    }
    std::map<InstanceId, Stored> byId;
    std::vector<Stored> read;
};

TEST_F(TransformSerializationTest, StoredReferencesKeepTheirSixtyFourBitPathIdsInBothByteOrders)
{
    Entity* root = MakeNode();
    Entity* child = MakeNode(root);
    Transform* t = TransformOf(root);
    Transform* c = TransformOf(child);
    t->SetLocalPose(Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), Vector3(4, 5, 6));
    // Both path ids need more than 32 bits and have a different value in every byte, so a lost
    // half or a wrong swap cannot go unnoticed. The second has its top bit set and is therefore
    // negative as a signed number.
    const int64_t childPath = 0x0102030405060708;
    const int64_t parentPath = int64_t(0x8877665544332211u);
    RecordingConverter converter;
    converter.byId[c->GetInstanceId()] = {2, childPath};
    converter.byId[t->GetInstanceId()] = {3, parentPath};
    converter.byId[root->GetInstanceId()] = {4, 9};
    // Written with its owner and without parent; read without owner and with a parent.
    const auto fixture = [&](bool big, bool written)
    {
        Bytes b{big, {}};
        b.U32(written ? 4 : 0), b.U64(written ? 9 : 0);
        for (float f : {0.0f, 0.6f, 0.0f, 0.8f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
            b.F(f);
        // The child count is a plain number and does not go through the converter.
        b.U32(1);
        b.U32(2), b.U64(uint64_t(childPath));
        if (!written)
            b.U32(3), b.U64(uint64_t(parentPath));
        else
            b.U32(0), b.U64(0);
        return b;
    };

    DynamicArray<uint8_t> written(MemoryCategory::Default);
    {
        // Set up by hand, since Write offers no place to set the converter, which has to be there
        // before the transfer starts.
        ByteArrayBlockCache cache(written);
        BinaryWriter writer(kTransferObjectRefs);
        writer.SetObjectRefConverter(&converter);
        writer.Init(&cache);
        t->TransferWrite(writer);
        writer.Finish();
    }
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), fixture(false, true).data);

    for (bool big : {false, true})
    {
        Transform* read = Loose();
        converter.read.clear();
        const DynamicArray<uint8_t> bytes = fixture(big, false).Array();
        ByteArrayBlockSource source(bytes);
        if (big)
        {
            // The two flags are independent: one swaps the bytes, the other sends references
            // through the converter.
            SwappedBinaryReader reader(kTransferSwapBytes | kTransferObjectRefs, MemoryCategory::Default);
            reader.SetObjectRefConverter(&converter);
            reader.Init(&source, 0, bytes.size());
            read->TransferReadSwapped(reader);
            EXPECT_EQ(reader.End(), bytes.size());
        }
        else
        {
            BinaryReader reader(kTransferObjectRefs, MemoryCategory::Default);
            reader.SetObjectRefConverter(&converter);
            reader.Init(&source, 0, bytes.size());
            read->TransferRead(reader);
            EXPECT_EQ(reader.End(), bytes.size());
        }
        const std::vector<RecordingConverter::Stored> expected = {{2, childPath}, {3, parentPath}};
        // Child and parent are the last two references of a record. Comparing only the tail leaves
        // open how many pairs were converted before them, and the size check keeps end() - 2
        // inside the vector.
        ASSERT_GE(converter.read.size(), 2u) << big;
        EXPECT_EQ(std::vector<RecordingConverter::Stored>(converter.read.end() - 2, converter.read.end()), expected)
            << big;
        ASSERT_EQ(read->GetChildCount(), 1) << big;
        EXPECT_EQ(read->GetChildTransform(0), c) << big;
        EXPECT_EQ(read->GetParentTransform(), t) << big;
    }
}

TEST_F(TransformSerializationTest, KeepOwnerFlagLeavesLinksOutOfEveryPass)
{
    Entity* root = MakeNode();
    Entity* child = MakeNode(root);
    Transform* t = TransformOf(root);
    DynamicArray<uint8_t> bytes = Write([&](BinaryWriter& w) { t->TransferWrite(w); }, kTransferKeepOwner);
    // Rotation, position and scale take 16 + 12 + 12 bytes. Owner, children and parent are left
    // out.
    EXPECT_EQ(bytes.size(), 40u) << "the values only";

    Transform* read = Loose();
    Transform* marker = Loose();
    // Links already there stay as they are.
    Read<BinaryReader>(*read, Write([&](BinaryWriter& w) { t->TransferWrite(w); }, 0), 0);
    ASSERT_EQ(read->GetChildCount(), 1);
    // marker has no children, so if the links took part in this pass the child read before would
    // vanish.
    bytes = Write([&](BinaryWriter& w) { marker->TransferWrite(w); }, kTransferKeepOwner);
    Read<BinaryReader>(*read, bytes, kTransferKeepOwner);
    EXPECT_EQ(read->GetChildCount(), 1);
    EXPECT_EQ(read->GetParentTransform(), nullptr);

    LayoutTree keep(MemoryCategory::Default);
    BuildLayoutTree(*t, keep, kTransferKeepOwner);
    LayoutTree full(MemoryCategory::Default);
    BuildLayoutTree(*t, full, 0);
    // The description of the layout has to leave out the same fields as the data, or a reader that
    // follows it would lose its place.
    EXPECT_LT(keep.GetNodeCount(), full.GetNodeCount());

    // Counts the references it is handed and replaces them all with one id, which shows both how
    // many were visited and that the result is stored.
    struct Map : ReferenceRemapFunction
    {
        InstanceId to = 0;
        int calls = 0;
        InstanceId Remap(InstanceId, uint32_t) override { return ++calls, to; }
    } map;
    map.to = TransformOf(child)->GetInstanceId();
    ReferenceRemapper keeping(kTransferKeepOwner, true);
    keeping.SetFunction(&map);
    read->TransferReferences(keeping);
    // With the flag set the pass must not even offer a reference, so the function is not called at
    // all.
    EXPECT_EQ(map.calls, 0);
    ReferenceRemapper remap(0, true);
    remap.SetFunction(&map);
    read->TransferReferences(remap);
    EXPECT_EQ(map.calls, 3) << "owner, one child, parent";
    EXPECT_EQ(read->GetParentTransform(), TransformOf(child));
}

TEST_F(TransformSerializationTest, WriteAfterATreeChangeWritesTheTreesValues)
{
    Entity* root = MakeNode();
    Transform* t = TransformOf(root);
    t->SetLocalPosition(Vector3(7, 8, 9));
    Transform* read = Loose();
    // The position was changed in the tree only, and nothing refreshed the stored copy before this
    // write. A write that took the stored copy as it was would give the old position.
    Read<BinaryReader>(*read, Write([&](BinaryWriter& w) { t->TransferWrite(w); }, kTransferKeepOwner),
                       kTransferKeepOwner);
    EXPECT_EQ(read->GetStoredPosition(), Vector3(7, 8, 9));
    EXPECT_EQ(t->GetStoredPosition(), Vector3(7, 8, 9));
}

// A stored transform of an older layout: position and children only.
class OldTransform : public SceneObject
{
    GANNET_CLASS(OldTransform, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // Uses the same field constants as the current layout, because the layout-tree read matches
    // fields by name. Rotation, scale and parent are absent from the record.
    template <class Pass> void Transfer(Pass& pass)
    {
        TransferVector3(pass, position, kTransformPositionField);
        TransferObjectRefArray(pass, children, kTransformChildrenField, kTransformReferenceType);
    }
    Vector3 position{5, 6, 7};
    std::vector<InstanceId> children;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldTransform)

TEST_F(TransformSerializationTest, LayoutTreeReadFindsFieldsByNameAndKeepsMissingOnes)
{
    RegisterClass<OldTransform>({331, "OldTransform"});
    Entity* root = MakeNode();
    Entity* a = MakeNode(root);
    Entity* b = MakeNode(root);
    auto* old = static_cast<OldTransform*>(CreateObjectOfType(OldTransform::GetClassTypeInfo(), 0,
                                                              MemoryCategory::Default, 0));
    old->children = {TransformOf(a)->GetInstanceId(), TransformOf(b)->GetInstanceId()};
    DynamicArray<uint8_t> bytes = Write([&](BinaryWriter& w) { old->TransferWrite(w); }, 0);
    LayoutTree tree(MemoryCategory::Default);
    // Built from the same object and with the same flags as the bytes, because the reader finds
    // its way through them by this description.
    BuildLayoutTree(*old, tree, 0);

    Transform* read = Loose();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    read->TransferLayoutTreeRead(reader);
    // A missing field is no error. The target keeps what it had, here the values from Reset.
    EXPECT_FALSE(reader.HasError());
    reader.End();
    EXPECT_EQ(read->GetStoredPosition(), Vector3(5, 6, 7));
    EXPECT_EQ(read->GetStoredRotation(), Quaternion::Identity()) << "missing: the reset value";
    EXPECT_EQ(read->GetStoredScale(), Vector3(1, 1, 1));
    ASSERT_EQ(read->GetChildCount(), 2);
    EXPECT_EQ(read->GetChildTransform(1), TransformOf(b));
    EXPECT_EQ(read->GetParentTransform(), nullptr);
    // Not made through Loose, so the fixture does not know it and the test destroys it.
    DestroySceneObject(old);
}

TEST_F(TransformSerializationTest, CheckRepairsDamagedValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Components that are not finite become 0, and then the rotation is normalized. (nan, 0, 3, 4)
    // turns into (0, 0, 3, 4) with length 5, which gives (0, 0, 0.6, 0.8). A rotation left with
    // length 0 has no direction to keep and becomes the identity.
    struct Case
    {
        Quaternion stored;
        Vector3 position;
        Quaternion rotation;
        Vector3 expectedPosition;
    } cases[] = {
        {Quaternion(0, 0, 0, 0), Vector3(1, 2, 3), Quaternion::Identity(), Vector3(1, 2, 3)},
        {Quaternion(0, 0, 0, 2), Vector3(nan, 2, -inf), Quaternion::Identity(), Vector3(0, 2, 0)},
        {Quaternion(nan, 0, 3, 4), Vector3(0, 0, 0), Quaternion(0, 0, 0.6f, 0.8f), Vector3(0, 0, 0)},
        {Quaternion(inf, inf, inf, inf), Vector3(0, 0, 0), Quaternion::Identity(), Vector3(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Transform* t = Loose();
        // Puts the damaged values straight into the stored copy. The scale's nan becomes 0 and not
        // 1, by the same rule as for the position.
        t->SetStoredValues(c.position, c.stored, Vector3(1, nan, 1));
        LogCapture log;
        t->CheckAfterDataCopy();
        EXPECT_TRUE(LogCapture::Records().empty()) << "values are repaired silently";
        const Quaternion q = t->GetStoredRotation();
        EXPECT_NEAR(q.x, c.rotation.x, 1e-6f);
        EXPECT_NEAR(q.y, c.rotation.y, 1e-6f);
        EXPECT_NEAR(q.z, c.rotation.z, 1e-6f);
        EXPECT_NEAR(q.w, c.rotation.w, 1e-6f);
        EXPECT_EQ(t->GetStoredPosition(), c.expectedPosition);
        EXPECT_EQ(t->GetStoredScale(), Vector3(1, 0, 1));
    }
}

// Links as a damaged file holds them, made by reading records of ids.
class TransformLinkRepairTest : public TransformSerializationTest
{
protected:
    // Gives t the listed links by reading a record with identity values. The usual setters would
    // refuse or fix such links, while a read keeps them. A null child is written as id 0 and still
    // takes a place in the list.
    void Link(Transform* t, std::vector<Transform*> children, Transform* parent)
    {
        Bytes b;
        b.Ref(0);
        for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f})
            b.F(f);
        b.U32(uint32_t(children.size()));
        for (Transform* c : children)
            b.Ref(c ? c->GetInstanceId() : 0);
        b.Ref(parent ? parent->GetInstanceId() : 0);
        Read<BinaryReader>(*t, b.Array(), 0);
    }
    // Log records are told apart by their line, which the expected lists give as named constants.
    static std::vector<int> Lines()
    {
        std::vector<int> lines;
        for (const LogCapture::Record& r : LogCapture::Records())
            lines.push_back(r.line);
        return lines;
    }
};

TEST_F(TransformLinkRepairTest, ChildrenListsAreMadeToAgreeWithTheParentLinks)
{
    Transform* p = Loose();
    Transform* q = Loose();
    Transform* a = Loose();
    Transform* b = Loose();
    // p names a three times, holds a null, and claims b, whose own parent link says q. The parent
    // links win, so only a single a may stay.
    Link(p, {a, a, nullptr, b, a}, nullptr);
    Link(q, {}, nullptr);
    Link(a, {}, p);
    Link(b, {}, q);
    LogCapture log;
    p->CheckAfterDataCopy();
    ASSERT_EQ(p->GetChildCount(), 1);
    EXPECT_EQ(p->GetChildTransform(0), a);
    // The two surplus entries of a give one record between them. A duplicate or foreign entry is
    // logged with the child as context, a null entry with the parent, as there is no child to
    // name.
    EXPECT_EQ(Lines(), (std::vector<int>{kTransformDuplicateChildLine, kTransformNullChildLine,
                                         kTransformForeignChildLine}));
    EXPECT_EQ(LogCapture::Records()[0].context, a);
    EXPECT_EQ(LogCapture::Records()[1].context, p);
    EXPECT_EQ(LogCapture::Records()[2].context, b);
    LogCapture::Records().clear();
    // Checking p only dropped b from the wrong list. b enters the list of q when b itself is
    // checked, so both sides agree only after every transform involved has had its check.
    b->CheckAfterDataCopy();
    EXPECT_TRUE(LogCapture::Records().empty()) << "appended to its real parent without a log";
    ASSERT_EQ(q->GetChildCount(), 1);
    EXPECT_EQ(q->GetChildTransform(0), b);
}

TEST_F(TransformLinkRepairTest, ParentLoopsAreCutAndWrongClassLinksCountAsNull)
{
    Transform* a = Loose();
    Transform* b = Loose();
    Transform* self = Loose();
    Link(a, {b}, b);
    Link(b, {a}, a);
    // The shortest loop, a transform that is its own parent and its own child.
    Link(self, {self}, self);
    LogCapture log;
    // Starting at a, the walk up goes to b and back to a. The link that closes the loop is the one
    // cut, so b becomes the root and a stays below it.
    a->CheckAfterDataCopy();
    b->CheckAfterDataCopy();
    self->CheckAfterDataCopy();
    EXPECT_EQ(Lines(), (std::vector<int>{kTransformParentLoopLine, kTransformParentLoopLine}));
    EXPECT_EQ(LogCapture::Records()[0].context, b) << "b's parent closed the loop a -> b -> a";
    EXPECT_EQ(a->GetParentTransform(), b);
    EXPECT_EQ(b->GetParentTransform(), nullptr);
    EXPECT_EQ(b->GetChildCount(), 1);
    // The child entry that matched the cut link goes as well, without a record of its own.
    EXPECT_EQ(a->GetChildCount(), 0);
    EXPECT_EQ(self->GetParentTransform(), nullptr);
    EXPECT_EQ(self->GetChildCount(), 0);
    // The hierarchy builds one consistent tree.
    EXPECT_EQ(b->GetHierarchyCount(), 2);

    Entity* entity = MakeNode();
    Transform* c = Loose();
    Bytes bytes;
    bytes.Ref(0);
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f})
        bytes.F(f);
    bytes.U32(1);
    // The id belongs to a live object, but to an entity and not a transform, so it must not be
    // taken for a usable link on either side.
    bytes.Ref(entity->GetInstanceId());
    bytes.Ref(entity->GetInstanceId());
    LogCapture::Records().clear();
    Read<BinaryReader>(*c, bytes.Array(), 0);
    EXPECT_EQ(c->GetParentTransform(), nullptr);
    // The wrong parent is reported during the read. The wrong child stays in the list until the
    // check, where it counts as a null child.
    EXPECT_EQ(Lines(), (std::vector<int>{kTransformWrongClassParentLine}));
    c->CheckAfterDataCopy();
    EXPECT_EQ(c->GetChildCount(), 0);
    // The records were not cleared after the read, so the list holds its line followed by the one
    // from the check.
    EXPECT_EQ(Lines(), (std::vector<int>{kTransformWrongClassParentLine, kTransformNullChildLine}));
}

} // namespace
