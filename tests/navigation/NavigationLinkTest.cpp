/*
 * Exercises a link component that joins two transforms through an off-mesh connection in the tile
 * mesh. MakeLink builds both end transforms and the link. From there a test changes the link, its
 * entity or an end transform, runs manager->UpdateLinks, and reads the result from the link and
 * from the mesh. A link can hold a pending refresh that waits for that update, so the order of
 * enabling, moving and updating decides what is seen. Stored forms are checked separately, with no
 * mesh loaded.
 */
#include "NavigationComponentTestSupport.h"

#include "object/serialize/ReferenceRemapper.h"

namespace
{

// The link as version 2 stored it: the area under its former name.
class StoredLinkV2 : public Behaviour
{
    GANNET_CLASS(StoredLinkV2, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    // The version is set to 2 before the two fields go through, so a reader sees old data and
    // accepts the former area name. The values 7 and 2.5 are the ones the new class must end up
    // with.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        TransferField(pass, area, kNavigationLinkFormerAreaField);
        TransferField(pass, cost, "m_CostModifier");
    }
    uint32_t area = 7;
    float cost = 2.5f;
};

} // namespace

GANNET_DEFINE_TRANSFER_ENTRIES(StoredLinkV2)

namespace
{

// Shifts each id by a fixed amount, so a remapped reference can be told from an untouched one: 101
// becomes 108 and 202 becomes 209.
class AddSeven : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override { return id + 7; }
};

class NavigationLinkTest : public NavigationComponentTest
{
protected:
    // The base registration runs first and stays in force; this one only adds the old stored class
    // that the layout-tree read needs.
    void RegisterMoreClasses() override
    {
        NavigationComponentTest::RegisterMoreClasses();
        RegisterClass<StoredLinkV2>({3201, "StoredLinkV2"});
    }
    // A link between two transforms at the points, on an entity of its own.
    // Added to an active entity the link wakes and connects at once; added
    // disabled it waits for its enabling.
    NavigationLink* MakeLink(const Vector3& from, const Vector3& to, Entity** entityOut = nullptr,
                             bool enabled = true)
    {
        // Both end entities are kept in the fixture, because tests move them later to see whether
        // the link follows.
        start = MakeNode();
        TransformOf(start)->SetLocalPosition(from);
        start->Activate();
        end = MakeNode();
        TransformOf(end)->SetLocalPosition(to);
        end->Activate();
        Entity* entity = MakeNode();
        // The entity is active before the link is added, so the enabled flag alone decides whether
        // AddComponent wakes the link.
        entity->Activate();
        auto* link = Make<NavigationLink>();
        link->Reset();
        // The link refers to its ends by instance id and not by pointer, so both transforms must
        // exist by now.
        link->SetStartTransform(TransformOf(start)->GetInstanceId());
        link->SetEndTransform(TransformOf(end)->GetInstanceId());
        link->SetEnabled(enabled);
        entity->AddComponent(link);
        if (entityOut)
            *entityOut = entity;
        return link;
    }
    // Looks the connection up again on each call. A link may get a new ref whenever it is
    // refreshed, so a pointer kept across an update could belong to a removed connection. Gives
    // null without a mesh or when the ref names nothing.
    const dtOffMeshConnection* ConnectionOf(const NavigationLink& link) const
    {
        return manager->GetTileMesh() ? manager->GetTileMesh()->getOffMeshConnection(link.ConnectionRef()) : nullptr;
    }

    Entity* start = nullptr;
    Entity* end = nullptr;
};

TEST_F(NavigationLinkTest, StoredFormVersion3InEveryPass)
{
    auto* link = Make<NavigationLink>();
    link->Reset();
    link->SetArea(4);
    link->SetStartTransform(101);
    link->SetEndTransform(202);
    link->SetCostModifier(3.0f);
    link->SetBidirectional(false);
    link->SetTrackEndpoints(true);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { link->Transfer(pass); }, kTransferKeepOwner);
    // Built by hand, field by field, so a change of order, width or padding shows up even if
    // reader and writer change together.
    StoredBytes expected;
    expected.Put<uint8_t>(1).Pad();
    // The area takes four bytes although it is a small number. Each reference is a 4-byte id
    // followed by eight zero bytes, and the cost modifier closes the group.
    expected.Put<uint32_t>(4).Put<int32_t>(101).Put<int64_t>(0).Put<int32_t>(202).Put<int64_t>(0).Put(3.0f);
    // Of the three flag bytes the zero is the direction flag, the only one switched off above.
    expected.Put<uint8_t>(0).Put<uint8_t>(1).Put<uint8_t>(1);
    EXPECT_EQ(bytes, expected.data);

    // Shared by the native and the swapped read, with the pass name in the message. The last two
    // expectations show that the ref and the start position are not restored from the bytes: they
    // stay unset until a connection is made.
    auto check = [](const NavigationLink& l, const char* pass)
    {
        EXPECT_EQ(l.GetArea(), 4) << pass;
        EXPECT_EQ(l.GetStartTransform(), 101) << pass;
        EXPECT_EQ(l.GetEndTransform(), 202) << pass;
        EXPECT_EQ(l.GetCostModifier(), 3.0f) << pass;
        EXPECT_FALSE(l.GetBidirectional()) << pass;
        EXPECT_TRUE(l.GetActive()) << pass;
        EXPECT_TRUE(l.GetTrackEndpoints()) << pass;
        EXPECT_EQ(l.ConnectionRef(), 0u) << pass;
        EXPECT_EQ(l.GetStartPosition(), UnsetVector) << pass;
    };
    auto* native = Make<NavigationLink>();
    native->Reset();
    ReadWith(bytes, [&](auto& pass) { native->Transfer(pass); }, kTransferKeepOwner);
    check(*native, "native");
    auto* swapped = Make<NavigationLink>();
    swapped->Reset();
    // The mirrored writer stores the values in the other byte order and the swapping reader turns
    // them back, so the same expectations hold as for the native read.
    ReadWith<SwappedBinaryReader>(
        WriteWith<MirroredWriter>([&](auto& pass) { link->Transfer(pass); }, kTransferKeepOwner),
        [&](auto& pass) { swapped->Transfer(pass); }, kTransferKeepOwner);
    check(*swapped, "swapped");

    AddSeven function;
    // The second argument turns write-back on; without it the ids would be visited but left as
    // they are.
    ReferenceRemapper remap(0, true);
    remap.SetFunction(&function);
    native->TransferReferences(remap);
    EXPECT_EQ(native->GetStartTransform(), 108);
    EXPECT_EQ(native->GetEndTransform(), 209);

    auto* old = Make<StoredLinkV2>();
    auto* fromOld = Make<NavigationLink>();
    fromOld->Reset();
    // Reads the old object's bytes through a description of its own layout. The area 7 is
    // therefore found under its former name and lands in the renamed field.
    ReadThroughLayoutTree(*old, *fromOld);
    EXPECT_EQ(fromOld->GetArea(), 7);
    EXPECT_EQ(fromOld->GetCostModifier(), 2.5f);
}

TEST_F(NavigationLinkTest, TheConnectionComesWithTheFirstUpdateAndFollowsTrackedEndpointsOnce)
{
    LoadMesh();
    // An enabled link connects while it is being added, before any UpdateLinks call.
    NavigationLink* woken = MakeLink({1, 0, 1}, {7, 0, 7});
    EXPECT_NE(woken->ConnectionRef(), 0u);
    EXPECT_FALSE(woken->IsRefreshPending());
    // This one is enabled only after it was added. Enabling enters it in the manager but leaves
    // the refresh pending, so the ref is still 0 until the next update.
    NavigationLink* link = MakeLink({1, 0, 1}, {7, 0, 7}, nullptr, false);
    EXPECT_EQ(link->GetManagerIndex(), -1);
    link->SetEnabled(true);
    ASSERT_NE(link->GetManagerIndex(), -1);
    EXPECT_TRUE(link->IsRefreshPending());
    EXPECT_EQ(link->ConnectionRef(), 0u);
    EXPECT_FALSE(link->IsOccupied());

    manager->UpdateLinks();
    const dtOffMeshConnection* connection = ConnectionOf(*link);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(link->IsRefreshPending());
    // The connection carries the link's instance id, which ties it back to the component.
    EXPECT_EQ(connection->params.userId, uint32_t(link->GetInstanceId()));
    EXPECT_EQ(link->GetStartPosition(), Vector3(1, 0, 1));
    EXPECT_EQ(link->GetEndPosition(), Vector3(7, 0, 7));
    EXPECT_EQ(link->GetEndpointRadius(), connection->params.radius);
    const dtPolyRef first = link->ConnectionRef();

    // Untracked, or tracked and moved less than the radius: kept.
    TransformOf(end)->SetLocalPosition({7, 0, 5});
    // The end has moved 2 units, from z 7 to z 5, but tracking is off, so the update leaves the
    // ref alone.
    manager->UpdateLinks();
    EXPECT_EQ(link->ConnectionRef(), first);
    link->SetTrackEndpoints(true);
    // Turning tracking on is enough to see the earlier move: the comparison is with the place
    // where the connection was made (z 7), not with the last frame.
    EXPECT_TRUE(link->EndpointsMoved());
    TransformOf(end)->SetLocalPosition({7, 0, 7.1f});
    // z 7.1 is only 0.1 from the connected end at z 7, which is inside the endpoint radius.
    EXPECT_FALSE(link->EndpointsMoved());
    manager->UpdateLinks();
    EXPECT_EQ(link->ConnectionRef(), first);
    // Farther: made again once, at the new place.
    TransformOf(end)->SetLocalPosition({7, 0, 4});
    manager->UpdateLinks();
    const dtPolyRef second = link->ConnectionRef();
    EXPECT_NE(second, first);
    // The old ref must no longer resolve, or the mesh would hold two connections for one link.
    EXPECT_EQ(manager->GetTileMesh()->getOffMeshConnection(first), nullptr);
    EXPECT_EQ(link->GetEndPosition(), Vector3(7, 0, 4));
    // The new end was recorded with the remake, so a second update finds no movement and keeps the
    // ref.
    manager->UpdateLinks();
    EXPECT_EQ(link->ConnectionRef(), second);

    // While the world does not run, every frame makes it anew.
    SetWorldRunning(false);
    manager->UpdateLinks();
    EXPECT_NE(link->ConnectionRef(), second);
    SetWorldRunning(true);

    // Occupied while the crowd has a member on it.
    ASSERT_TRUE(manager->GetCrowd()->MarkLinkInUse(link->ConnectionRef()));
    EXPECT_TRUE(link->IsOccupied());
}

TEST_F(NavigationLinkTest, SettersReachTheConnectionOrWaitForTheNextOne)
{
    LoadMesh();
    NavigationLink* link = MakeLink({1, 0, 1}, {7, 0, 7});
    manager->UpdateLinks();
    ASSERT_NE(ConnectionOf(*link), nullptr);

    link->SetCostModifier(-5.0f);
    EXPECT_EQ(link->GetCostModifier(), -5.0f);
    // The link keeps the negative value it was given, while the connection gets the default. The
    // getter and the mesh may therefore differ.
    EXPECT_EQ(ConnectionOf(*link)->params.costModifier, kDefaultOffMeshCostModifier);
    link->SetCostModifier(4.0f);
    EXPECT_EQ(ConnectionOf(*link)->params.costModifier, 4.0f);
    // A cost that is not a number is kept by the link; the search gets the default.
    link->SetCostModifier(std::nanf(""));
    EXPECT_TRUE(std::isnan(link->GetCostModifier()));
    EXPECT_EQ(ConnectionOf(*link)->params.costModifier, kDefaultOffMeshCostModifier);
    // Puts a valid cost back, so that the remake further down has a stored value to carry over.
    link->SetCostModifier(4.0f);

    link->SetActive(false);
    // Deactivating clears the flags but keeps the connection and its ref. Activating sets the
    // area's bit again, here bit 0.
    EXPECT_EQ(ConnectionOf(*link)->params.flags, 0u);
    link->SetActive(true);
    EXPECT_EQ(ConnectionOf(*link)->params.flags, 1u);

    const dtPolyRef before = link->ConnectionRef();
    // The direction is only stored. The live connection stays two-way until something makes it
    // anew, as the area change below does.
    link->SetBidirectional(false);
    EXPECT_EQ(link->ConnectionRef(), before);
    EXPECT_EQ(ConnectionOf(*link)->params.bidirectional, 1);

    // An area change makes it again, with the stored cost and direction.
    link->SetArea(3);
    ASSERT_NE(link->ConnectionRef(), before);
    EXPECT_EQ(ConnectionOf(*link)->params.area, 3);
    EXPECT_EQ(ConnectionOf(*link)->params.flags, 1u << 3);
    EXPECT_EQ(ConnectionOf(*link)->params.bidirectional, 0);
    EXPECT_EQ(ConnectionOf(*link)->params.costModifier, 4.0f);

    // Area 1 never connects; an area without a bit is refused with an error.
    link->SetArea(1);
    EXPECT_EQ(link->ConnectionRef(), 0u);
    // The flags have 32 bits, so an area of 40 has none to stand for it.
    link->SetArea(40);
    EXPECT_EQ(link->ConnectionRef(), 0u);
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().context, link);
    // Made again every frame while the world stands still: still one error.
    SetWorldRunning(false);
    manager->UpdateLinks();
    manager->UpdateLinks();
    SetWorldRunning(true);
    EXPECT_EQ(CountLines(kLinkAreaOutOfRangeLine, kNavigationErrorMode), 1u);
    // The start position is recorded even though the connection was refused.
    EXPECT_EQ(link->GetStartPosition(), Vector3(1, 0, 1));
    // A refusal is not final: the next usable area connects again without any other call.
    link->SetArea(0);
    EXPECT_NE(link->ConnectionRef(), 0u);

    // Clearing the mesh takes the connection away.
    manager->NotifyNavMeshCleared();
    EXPECT_EQ(link->ConnectionRef(), 0u);
}

TEST_F(NavigationLinkTest, WithoutMeshOrTransformsThereIsNoConnection)
{
    NavigationLink* link = MakeLink({1, 0, 1}, {7, 0, 7});
    manager->UpdateLinks();
    EXPECT_EQ(link->ConnectionRef(), 0u);
    // The update uses up the pending refresh even though there was no mesh to connect to. End
    // positions are still recorded, and the radius falls back to the default.
    EXPECT_FALSE(link->IsRefreshPending());
    EXPECT_EQ(link->GetStartPosition(), Vector3(1, 0, 1));
    EXPECT_EQ(link->GetEndPosition(), Vector3(7, 0, 7));
    EXPECT_EQ(link->GetEndpointRadius(), kDefaultLinkEndpointRadius);
    EXPECT_FALSE(link->IsOccupied());

    // With a mesh loaded, the missing end transform is the only reason left for the ref to be 0.
    LoadMesh();
    link->SetEndTransform(0);
    link->Refresh();
    EXPECT_EQ(link->ConnectionRef(), 0u);
    EXPECT_FALSE(link->EndpointsMoved());
}

TEST_F(NavigationLinkTest, AnInactiveLinkKeepsItsRefreshUntilItIsActiveAgain)
{
    LoadMesh();
    Entity* entity = nullptr;
    NavigationLink* link = MakeLink({1, 0, 1}, {7, 0, 7}, &entity, false);
    link->SetEnabled(true);
    ASSERT_TRUE(link->IsRefreshPending());
    // The entity goes inactive before any update has run, so the refresh is still owed when the
    // link leaves the manager.
    entity->SetActive(false);
    EXPECT_EQ(link->GetManagerIndex(), -1);
    // Asking for a refresh outside the manager makes no connection and does not use up the pending
    // one.
    link->Refresh();
    EXPECT_TRUE(link->IsRefreshPending());
    EXPECT_EQ(link->ConnectionRef(), 0u);
    entity->SetActive(true);
    ASSERT_NE(link->GetManagerIndex(), -1);
    manager->UpdateLinks();
    ASSERT_NE(link->ConnectionRef(), 0u);
    // Kept aside because the link forgets its ref on leaving; the mesh is then asked for the same
    // ref to show that the connection itself is gone.
    const dtPolyRef ref = link->ConnectionRef();

    // Leaving the manager removes the connection from the mesh.
    entity->SetActive(false);
    EXPECT_EQ(link->ConnectionRef(), 0u);
    EXPECT_EQ(manager->GetTileMesh()->getOffMeshConnection(ref), nullptr);
    EXPECT_TRUE(manager->GetLinks().empty());
}

TEST_F(NavigationLinkTest, AnAgentCrossingARecreatedConnectionStaysOnIt)
{
    LoadMesh();
    NavigationLink* link = MakeLink({1, 0, 1}, {7, 0, 7});
    link->SetTrackEndpoints(true);
    manager->UpdateLinks();
    ASSERT_NE(link->ConnectionRef(), 0u);
    NavigationAgent* agent = MakeOn<NavigationAgent>({3, 0, 3});
    ASSERT_NE(agent->GetMemberHandle(), -1);
    // Places the agent on the connection by hand, without having to walk it there.
    agent->SetCurrentConnectionRef(link->ConnectionRef());
    const dtPolyRef old = link->ConnectionRef();

    TransformOf(end)->SetLocalPosition({7, 0, 3});
    // A single call has to remake the connection, whose end moved from z 7 to z 3, and pass the
    // new ref on to the agent. Otherwise the agent would hold a ref that names nothing.
    manager->UpdateNavigation();
    ASSERT_NE(link->ConnectionRef(), old);
    EXPECT_EQ(agent->GetCurrentConnectionRef(), link->ConnectionRef());
}

} // namespace
