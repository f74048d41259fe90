// The humanoid pose handler's and the rig's members over the test script
// runtime, called through their thunks as managed code calls them, on the
// fixture rigs: the handlers that could never pose are refused, the value
// arrays are checked before a value moves, a destroyed handler answers false,
// and the rig's slot queries answer what the rig answers.

#include "../../animation/rig/RigFixtures.h"

#include "bindings/animation/RigBindings.h"
#include "animation/rig/HumanoidPoseAdapter.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptObjects.h"
#include "support/ScriptTestRuntime.h"

#include "core/sync/ThreadIdentity.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Both pose calls need a managed float array of this length; the tests pass one of exactly kValues
// and one of kValues - 1 to stand on either side of the check.
constexpr uint32_t kValues = HumanoidPoseAdapter::kValueCount;

// The table holds two parallel arrays, so the index of a matching name is also the index of its
// function. A null name ends the scan, and an absent name gives null.
const void* Entry(const ScriptBindingTable& table, const char* name)
{
    for (uint32_t i = 0; table.names[i]; ++i)
        if (std::strcmp(table.names[i], name) == 0)
            return table.functions[i];
    return nullptr;
}
// The cast checks nothing, so Signature must match the thunk's real parameters and result. The
// lookup joins klass and name and compares the whole string, which is why klass ends in "::". An
// unknown name is recorded as a failure and comes back as null.
template <class Signature> Signature* Member(const char* name, const ScriptBindingTable& table = kPoseHandlerScriptBindings,
                                             const char* klass = "GannetCore.HumanoidPoseHandler::")
{
    const void* entry = Entry(table, (std::string(klass) + name).c_str());
    EXPECT_NE(entry, nullptr) << name;
    return reinterpret_cast<Signature*>(const_cast<void*>(entry));
}
// The same lookup over the rig's own table and class prefix.
template <class Signature> Signature* RigMember(const char* name)
{
    return Member<Signature>(name, kRigScriptBindings, "GannetCore.CharacterRig::");
}
using Create = void(ScriptObject*, ScriptObject*, ScriptObject*);
using Destroy = void(ScriptObject*);
using GetPose = uint8_t(ScriptObject*, Vector3*, Quaternion*, ScriptObject*);
using SetPose = uint8_t(ScriptObject*, const Vector3*, const Quaternion*, ScriptObject*);

// GoogleTest makes a new fixture object for each test, so wrappers and arrays made in one test are
// not carried into the next.
class PoseHandlerBindingsTest : public RigFixture
{
protected:
    void SetUp() override
    {
        RigFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can count on a
        // started runtime.
        ASSERT_TRUE(runtime.Start());
        objectClass = runtime.EngineObjectClass();
    }
    // A null native gives a wrapper that exists but is bound to nothing. That is the state a
    // handler has before Internal_Create fills in its target.
    ScriptObject* Wrap(void* native)
    {
        ScriptObject* wrapper = NewScriptObject(objectClass);
        SetScriptWrapperTarget(wrapper, native);
        return wrapper;
    }
    // The 4 is the size of a float element in bytes. Tests pass a fill no call is expected to
    // produce, so an element that was written can be told from one that was not.
    ScriptObject* Floats(uint32_t count, float fill)
    {
        ScriptObject* array = NewScriptArray(runtime.CoreClass("Single"), 4, count);
        for (uint32_t i = 0; i < count; ++i)
            *static_cast<float*>(ScriptArrayElementAddress(array, i, 4)) = fill;
        return array;
    }
    static float At(ScriptObject* array, uint32_t i) { return *static_cast<float*>(ScriptArrayElementAddress(array, i, 4)); }
    // Runs the body as managed code would and turns the outcome into text: the exception's class
    // name, or "" when nothing was raised. Comparing with "" therefore asserts that the call went
    // through.
    template <class Body> std::string Raised(Body body) const
    {
        ScriptObject* exception = runtime.CallAsManaged(body);
        return exception ? runtime.ClassNameOf(exception) : "";
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    // Set in SetUp once the runtime runs; Wrap makes its wrappers of this class.
    ScriptClass* objectClass = nullptr;
};

TEST_F(PoseHandlerBindingsTest, AHandlerThatCouldNeverPoseIsRefused)
{
    RigFixtureHierarchy h;
    CharacterRig* humanoid = BuildHumanoidFixtureRig(&h);
    CharacterRig* generic = BuildGenericFixtureRig();
    ScriptObject* root = Wrap(TransformOf(h.Root()));
    struct Case
    {
        const char* what;
        ScriptObject* rig;
        ScriptObject* root;
    };
    // Each row spoils one argument and keeps the other good, so a refusal can only come from the
    // one named. The last two rows differ: a null reference, and a live wrapper whose native
    // target is null.
    const Case cases[] = {
        {"no rig", nullptr, root},
        {"a generic rig", Wrap(generic), root},
        {"no root", Wrap(humanoid), nullptr},
        {"an unbound root", Wrap(humanoid), Wrap(nullptr)},
    };
    for (const Case& c : cases)
    {
        // A fresh handler for each row, so a target left by one case cannot show up in the next.
        ScriptObject* handler = Wrap(nullptr);
        EXPECT_EQ(Raised([&] { Member<Create>("Internal_Create")(handler, c.rig, c.root); }),
                  "System.ArgumentException")
            << c.what;
        EXPECT_EQ(GetScriptWrapperTarget(handler), nullptr) << c.what;
    }
    // The last two rows pass this rig as a good argument, so a count of 0 shows that a refused
    // create leaves no entry among its users.
    EXPECT_EQ(humanoid->GetUsers().GetCount(), 0u);
}

TEST_F(PoseHandlerBindingsTest, PoseArraysAreCheckedFirstAndADestroyedHandlerAnswersFalse)
{
    RigFixtureHierarchy h;
    CharacterRig* rig = BuildHumanoidFixtureRig(&h);
    ScriptObject* handler = Wrap(nullptr);
    ASSERT_EQ(Raised([&] { Member<Create>("Internal_Create")(handler, Wrap(rig), Wrap(TransformOf(h.Root()))); }), "");
    // The create answers through the wrapper: its target goes from null to the native handler.
    ASSERT_NE(GetScriptWrapperTarget(handler), nullptr);

    // The 9s are markers: a refused GetPose must leave them in place.
    Vector3 position(9.0f, 9.0f, 9.0f);
    Quaternion rotation(0.0f, 0.0f, 0.0f, 1.0f);
    // A null array, and one value short: refused before anything is read or written.
    ScriptObject* shortArray = Floats(kValues - 1, 7.0f);
    EXPECT_EQ(Raised([&] { Member<GetPose>("GetPose")(handler, &position, &rotation, nullptr); }),
              "System.NullReferenceException");
    EXPECT_EQ(Raised([&] { Member<GetPose>("GetPose")(handler, &position, &rotation, shortArray); }),
              "System.ArgumentException");
    EXPECT_EQ(Raised([&] { Member<SetPose>("SetPose")(handler, &position, &rotation, shortArray); }),
              "System.ArgumentException");
    // The 7s must survive in full. A GetPose that copied values until it ran out of room would
    // have changed the start of the array before raising.
    for (uint32_t i = 0; i < kValues - 1; ++i)
        ASSERT_EQ(At(shortArray, i), 7.0f) << i;
    EXPECT_EQ(position.x, 9.0f);

    // A full array: the rest pose out, a changed one in and out again.
    ScriptObject* values = Floats(kValues, 7.0f);
    uint8_t answer = 0;
    // Raised returns only the exception's name, so the lambda carries the call's own result out
    // through answer.
    EXPECT_EQ(Raised([&] { answer = Member<GetPose>("GetPose")(handler, &position, &rotation, values); }), "");
    EXPECT_EQ(answer, 1);
    // Each 7 has to be replaced by a value close to 0, which is how the fixture's untouched pose
    // reads; the tolerance allows for rounding in the conversion.
    for (uint32_t i = 0; i < kValues; ++i)
        EXPECT_NEAR(At(values, i), 0.0f, 2e-3f) << i;
    *static_cast<float*>(ScriptArrayElementAddress(values, 4, 4)) = 0.3f;
    // Position and rotation are the ones GetPose just wrote, so value 4, now 0.3, is the only
    // deliberate change to the pose.
    EXPECT_EQ(Raised([&] { answer = Member<SetPose>("SetPose")(handler, &position, &rotation, values); }), "");
    EXPECT_EQ(answer, 1);
    // A new array filled with 7 shows that the 0.3 is read from the posed hierarchy and is not
    // left over from the array passed in.
    ScriptObject* readBack = Floats(kValues, 7.0f);
    Member<GetPose>("GetPose")(handler, &position, &rotation, readBack);
    EXPECT_NEAR(At(readBack, 4), 0.3f, 1e-3f);

    // Destroyed: the handler is gone from the wrapper and from the rig's users.
    Member<Destroy>("Internal_Destroy")(handler);
    EXPECT_EQ(GetScriptWrapperTarget(handler), nullptr);
    EXPECT_EQ(rig->GetUsers().GetCount(), 0u);
    // The array is a full one, so the 0 can only come from the missing handler.
    EXPECT_EQ(Member<GetPose>("GetPose")(handler, &position, &rotation, values), 0);
    EXPECT_EQ(Member<SetPose>("SetPose")(handler, &position, &rotation, nullptr), 0) << "no handler: no array check";
    // A second destroy finds no target and returns without raising.
    EXPECT_EQ(Raised([&] { Member<Destroy>("Internal_Destroy")(handler); }), "");
    // A null wrapper raises, while a wrapper without a target answers 0 as above; the two cases
    // must stay apart.
    EXPECT_EQ(Raised([&] { Member<GetPose>("GetPose")(nullptr, &position, &rotation, values); }),
              "System.NullReferenceException");
}

// A handler its script never disposed: the finaliser's destroy runs on the
// collector's thread, which leaves the rig alone; the main thread frees the
// handler at its next pose binding.
TEST_F(PoseHandlerBindingsTest, AFinalisedHandlerIsFreedOnTheMainThread)
{
    RigFixtureHierarchy h;
    CharacterRig* rig = BuildHumanoidFixtureRig(&h);
    ScriptObject* handler = Wrap(nullptr);
    ASSERT_EQ(Raised([&] { Member<Create>("Internal_Create")(handler, Wrap(rig), Wrap(TransformOf(h.Root()))); }), "");
    // The starting count of 1 gives the later checks something to compare with.
    ASSERT_EQ(rig->GetUsers().GetCount(), 1u);

    // The test thread takes the role of main thread, so the std::thread below counts as a
    // different one. The old id is kept to be put back at the end.
    const uint32_t savedMain = MainThreadId();
    SetMainThreadId(CurrentThreadId());
    std::thread finaliser([&] { Member<Destroy>("Internal_Destroy")(handler); });
    // Joining first means the destroy has finished before its effects are checked.
    finaliser.join();
    EXPECT_EQ(GetScriptWrapperTarget(handler), nullptr) << "the wrapper lets go at once";
    EXPECT_EQ(rig->GetUsers().GetCount(), 1u) << "the rig's users change on the main thread only";

    Vector3 position;
    Quaternion rotation;
    // The wrapper has no handler any more, so the answer is 0 and the null array is not looked at.
    // The call matters for its side effect, freeing the handler that was left waiting.
    EXPECT_EQ(Member<GetPose>("GetPose")(handler, &position, &rotation, nullptr), 0);
    EXPECT_EQ(rig->GetUsers().GetCount(), 0u) << "freed by the main thread's next pose binding";
    SetMainThreadId(savedMain);
}

TEST_F(PoseHandlerBindingsTest, TheRigsSlotQueriesAnswerThroughTheirOutAddressesAndTuningOutsideItsRangeChangesNothing)
{
    CharacterRig* rig = BuildHumanoidFixtureRig();
    ScriptObject* self = Wrap(rig);
    using FrameLength = float(ScriptObject*, int32_t);
    using RotationOut = void(ScriptObject*, Quaternion*, int32_t);
    using SignOut = void(ScriptObject*, Vector3*, int32_t);
    using Twistless = void(ScriptObject*, Quaternion*, int32_t, const Quaternion*, const Quaternion*);
    using Limited = void(ScriptObject*, Quaternion*, int32_t, const Vector3*);
    using HasElement = uint8_t(ScriptObject*, int32_t);
    using Tuning = void(ScriptObject*, int32_t, float);
    // Exact comparison is right here: both sides run the same rig query on the same input, so the
    // thunk has to hand over the very same floats.
    auto same = [](const Quaternion& q, const Float4& f) { return q.x == f.x && q.y == f.y && q.z == f.z && q.w == f.w; };
    // A turn of 45 degrees about Y: sin(22.5°) = 0.38268343 and cos(22.5°) = 0.92387953.
    const Quaternion turn(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    const Quaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
    const Vector3 values(0.2f, -0.1f, 0.3f);
    for (int32_t slot : {0, 7, 13, 30})
    {
        EXPECT_EQ(RigMember<FrameLength>("GetSlotFrameLength")(self, slot), rig->GetSlotFrameLength(slot)) << slot;
        Quaternion q;
        RigMember<RotationOut>("GetSlotPreRotation")(self, &q, slot);
        EXPECT_TRUE(same(q, rig->GetSlotPreRotation(slot))) << slot;
        RigMember<RotationOut>("GetSlotPostRotation")(self, &q, slot);
        EXPECT_TRUE(same(q, rig->GetSlotPostRotation(slot))) << slot;
        RigMember<Twistless>("GetTwistlessRotation")(self, &q, slot, &turn, &identity);
        EXPECT_TRUE(same(q, rig->GetTwistlessRotation(slot, Float4{turn.x, turn.y, turn.z, turn.w}, Float4{0, 0, 0, 1})))
            << slot;
        RigMember<Limited>("GetLimitedRotation")(self, &q, slot, &values);
        // The script passes three floats and the rig takes four, so the direct call fills the
        // fourth with 0 to match the thunk.
        EXPECT_TRUE(same(q, rig->GetLimitedRotation(slot, Float4{values.x, values.y, values.z, 0.0f}))) << slot;
        Vector3 sign;
        RigMember<SignOut>("GetSlotLimitSign")(self, &sign, slot);
        const Float4 native = rig->GetSlotLimitSign(slot);
        EXPECT_TRUE(sign.x == native.x && sign.y == native.y && sign.z == native.z) << slot;
        // The thunk answers a byte, so the rig's bool is turned into 1 or 0 before comparing.
        EXPECT_EQ(RigMember<HasElement>("HasBodySlotElement")(self, slot), rig->HasBodySlotElement(slot) ? 1 : 0);
    }
    // A byte copy of the rig's whole data block, taken because GetData points at the live bytes
    // that SetTuningValue may change.
    const std::vector<char> before(reinterpret_cast<const char*>(rig->GetData()),
                                   reinterpret_cast<const char*>(rig->GetData()) + rig->GetDataSize());
    // 7 is one past the last index and -1 one below the first, so both ends of the range are
    // tried.
    for (int32_t index : {7, -1})
        RigMember<Tuning>("SetTuningValue")(self, index, 0.75f);
    EXPECT_EQ(std::memcmp(before.data(), rig->GetData(), before.size()), 0) << "indices outside 0 to 6 change nothing";
    // The counterpart to the check above: without a call that does change the bytes, a
    // SetTuningValue that did nothing at all would pass.
    RigMember<Tuning>("SetTuningValue")(self, 3, 0.75f);
    EXPECT_NE(std::memcmp(before.data(), rig->GetData(), before.size()), 0) << "index 3 does change the rig";
}

} // namespace
