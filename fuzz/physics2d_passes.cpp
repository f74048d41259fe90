// Reading the 2D settings of manager slot 16, a 2D body and a 2D collider with
// the binary reader, the byte-swapped reader and the layout-tree reader, then
// checking and waking them with the 2D world running. The first input byte
// picks the class. Whatever the input: the layer matrix keeps its 32 entries,
// the iteration counts stay at least 1, every clamped value is finite and in
// its bounds, every enumeration in range, and the object writes back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/MessageRegistry.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

bool Within(float v, float low, float high)
{
    return std::isfinite(v) && v >= low && v <= high;
}

void Check(Physics2DOptions& options)
{
    options.CheckConsistency();
    options.WakeAfterLoad(0);
    FUZZ_CHECK(options.layerCollisionMasks.size() == 32);
    FUZZ_CHECK(options.velocityIterations >= 1 && options.positionIterations >= 1);
    for (float v : {options.solverVelocityThreshold, options.solverMaxLinearCorrection,
                    options.solverMaxAngularCorrection, options.solverMaxTranslation, options.solverMaxRotation,
                    options.solverBaumgarte, options.solverToiBaumgarte, options.solverTimeToSleep,
                    options.solverLinearSleepTolerance, options.solverAngularSleepTolerance})
        FUZZ_CHECK(Within(v, kMinimumMass2D, kMaximumValue2D));
    FUZZ_CHECK(Within(options.solverPolygonRadius, kMinimumMass2D, 1.0f));
}

void Check(Body2D& body)
{
    body.CheckConsistency();
    body.WakeAfterLoad(0);
    FUZZ_CHECK(Within(body.bodyMass, kMinimumMass2D, kMaximumValue2D));
    FUZZ_CHECK(Within(body.linearDamping, 0.0f, kMaximumValue2D));
    FUZZ_CHECK(Within(body.angularDamping, 0.0f, kMaximumValue2D));
    FUZZ_CHECK(Within(body.gravityFactor, kMinimumValue2D, kMaximumValue2D));
    FUZZ_CHECK(uint32_t(body.motionType) <= 2 && uint32_t(body.poseSmoothing) <= 2);
    FUZZ_CHECK(uint32_t(body.sleepPolicy) <= 2 && uint32_t(body.sweepMode) <= 1);
}

void Check(CircleCollider2D& collider)
{
    collider.CheckConsistency();
    collider.WakeAfterLoad(0);
    FUZZ_CHECK(Within(collider.density, 0.0f, kMaximumValue2D));
    FUZZ_CHECK(std::isfinite(collider.offset.x) && std::isfinite(collider.offset.y));
}

template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    ForEachReadPass<T>(bytes, [](auto&& read) { ReadCheckAndWrite<T>(read, [](T& object) { Check(object); }); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterManagerBaseClasses();
        RegisterPhysics2DClasses();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        CreatePhysics2DModuleInterface();
        Physics2DOptions::InitType();
        return GetPhysics2DModule() != nullptr;
    }();
    FUZZ_CHECK(ready);
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 3)
    {
    case 0:
        ReadEveryWay<Physics2DOptions>(bytes);
        break;
    case 1:
        ReadEveryWay<Body2D>(bytes);
        break;
    default:
        ReadEveryWay<CircleCollider2D>(bytes);
        break;
    }
    return 0;
}
