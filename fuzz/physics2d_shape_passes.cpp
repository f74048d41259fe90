// Reading the box, circle, capsule, polygon and edge-chain 2D colliders and the
// 2D surface material with the binary reader, the byte-swapped reader and the
// layout-tree reader, then checking them. The first input byte picks the
// class. Whatever the input: every size, radius, point and material value is
// finite and within its bounds, the capsule direction is 0 or 1, and the
// object writes back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "object/MessageRegistry.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

// Fills a 2D collider or a surface material from the input and checks that its values have been
// brought within bounds. The first byte picks the class, and ReadEveryWay passes the remaining
// bytes through the reading passes, handing every object read to the Check overload for its type.
// Collider overloads start with CheckBase, which corrects and wakes the object before any field is
// tested. The class registration is done once, on the first input, and serves all later ones.
bool Within(float v, float low, float high)
{
    return std::isfinite(v) && v >= low && v <= high;
}

// The order matters: the fields come straight from the input until CheckConsistency has run, and
// waking should meet corrected values.
void CheckBase(Collider2D& collider)
{
    collider.CheckConsistency();
    collider.WakeAfterLoad(0);
    FUZZ_CHECK(Within(collider.density, 0.0f, kMaximumValue2D));
    FUZZ_CHECK(std::isfinite(collider.offset.x) && std::isfinite(collider.offset.y));
}

// Each side has a lower bound but no named upper one; it need only be finite. The circle's radius
// is held on both ends.
void Check(BoxCollider2D& box)
{
    CheckBase(box);
    FUZZ_CHECK(std::isfinite(box.size.x) && box.size.x >= kMinimumExtent2D);
    FUZZ_CHECK(std::isfinite(box.size.y) && box.size.y >= kMinimumExtent2D);
}

void Check(CircleCollider2D& circle)
{
    CheckBase(circle);
    FUZZ_CHECK(Within(circle.radius, kMinimumExtent2D, kMaximumValue2D));
}

void Check(CapsuleCollider2D& capsule)
{
    CheckBase(capsule);
    FUZZ_CHECK(std::isfinite(capsule.size.x) && capsule.size.x >= kMinimumExtent2D);
    FUZZ_CHECK(std::isfinite(capsule.size.y) && capsule.size.y >= kMinimumExtent2D);
    FUZZ_CHECK(capsule.direction == kCapsuleVertical || capsule.direction == kCapsuleHorizontal);
}

void Check(PolygonCollider2D& polygon)
{
    CheckBase(polygon);
    for (const PolygonPath& path : polygon.points)
        for (const Vector2& p : path)
            FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
    FUZZ_CHECK(polygon.GetTotalPointCount() >= 0);
}

void Check(EdgeChainCollider2D& edge)
{
    CheckBase(edge);
    for (const Vector2& p : edge.points)
        FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
}

// A material is not a collider, so it skips CheckBase: it is corrected here itself and is not
// woken.
void Check(SurfaceMaterial2D& material)
{
    material.CheckConsistency();
    FUZZ_CHECK(Within(material.friction, 0.0f, kLargeValue2D));
    FUZZ_CHECK(Within(material.bounciness, 0.0f, kLargeValue2D));
}

template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    // Check is wrapped in a lambda because it is overloaded: the bare name could not be deduced as
    // a template argument, while the call inside picks the overload by T.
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
        // The id tables are built after all classes are registered, and the message registry is
        // then set up from that same type registry.
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        CreatePhysics2DModuleInterface();
        return GetPhysics2DModule() != nullptr;
    }();
    FUZZ_CHECK(ready);
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    // No case takes 3, so it falls to the default: a first byte of 9 gives 3 and reads a surface
    // material, while 10 gives 4 and reads a polygon.
    switch (data[0] % 6)
    {
    case 0:
        ReadEveryWay<BoxCollider2D>(bytes);
        break;
    case 1:
        ReadEveryWay<CircleCollider2D>(bytes);
        break;
    case 2:
        ReadEveryWay<CapsuleCollider2D>(bytes);
        break;
    case 4:
        ReadEveryWay<PolygonCollider2D>(bytes);
        break;
    case 5:
        ReadEveryWay<EdgeChainCollider2D>(bytes);
        break;
    default:
        ReadEveryWay<SurfaceMaterial2D>(bytes);
        break;
    }
    return 0;
}
