/*
 * Steps a small world under gravity to see how one-way platforms and moving surfaces change the
 * contacts of bodies that meet them. Each test places a static box carrying an area component,
 * drops or rests bodies on it, runs a number of steps, and then reads body positions, velocities
 * or the area's list of recorded contacts. Many start positions overlap by 0.01 so that a contact
 * exists from the start and need not be waited for. Resting heights follow from half the surface's
 * thickness plus the body's radius or half its side.
 */
#include "Physics2DTestSupport.h"

#include "physics2d/ForceArea2D.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>

namespace
{

constexpr float kH = kFallbackFixedDelta2D;

class ContactAreas2DTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the gravity is written into the options it provides.
        Physics2DTest::SetUp();
        options->SetGravity(Vector2(0.0f, -10.0f));
    }
    // A solid static box of the size carrying the area.
    template <class T, class F> T* MakeSurface(Vector3 position, Vector2 size, F&& configure)
    {
        // No Body2D is added, so the box's fixtures hang on the static ground body. Both configure
        // callbacks act on their own component, and usedByForceArea is what ties the box to the
        // area beside it.
        Entity* entity = MakeEntity(nullptr, position);
        T* area = Add<T>(entity, configure);
        Add<BoxCollider2D>(entity,
                           [&](BoxCollider2D* box)
                           {
                               box->size = size;
                               box->usedByForceArea = true;
                           });
        return area;
    }
    Body2D* MakeBall(Vector3 position, Vector2 velocity = Vector2())
    {
        Entity* entity = MakeEntity(nullptr, position);
        Body2D* body = Add<Body2D>(entity);
        Add<TestCircle2D>(entity);
        body->SetVelocity(velocity);
        return body;
    }
    Body2D* MakeBox(Vector3 position)
    {
        Entity* entity = MakeEntity(nullptr, position);
        // With rotation frozen, friction and side contacts cannot tip the box, so its contact
        // normals stay along the axes.
        Body2D* body = Add<Body2D>(entity, [](Body2D* b) { b->SetFreezeRotation(true); });
        Add<BoxCollider2D>(entity);
        return body;
    }
};

TEST_F(ContactAreas2DTest, APlatformCatchesBodiesFromAboveAndLetsThemUpFromBelow)
{
    // The platform's top is at y = 0.1, so a circle of radius 0.5 comes to rest on it at 0.6, the
    // height expected below.
    MakeSurface<OneWayPlatform2D>(Vector3(), Vector2(6, 0.2f), [](OneWayPlatform2D*) {});
    Body2D* falling = MakeBall(Vector3(-2, 1.5f, 0));
    // Fast enough to rise well clear of the platform.
    Body2D* jumping = MakeBall(Vector3(2, -1, 0), Vector2(0, 9));
    Step(60);
    EXPECT_NEAR(falling->body->GetPosition().y, 0.6f, 0.05f);
    // Launched from -1 at speed 9 under gravity 10, the ball peaks about 4.05 higher, near y = 3.
    // Depending on how far the flight has got, it is either above the platform or already falling,
    // and both show that it was let through.
    EXPECT_TRUE(jumping->body->GetPosition().y > 0.6f || jumping->body->GetLinearVelocity().y < -1.0f);
    // It comes down again onto the top.
    Step(120);
    EXPECT_NEAR(jumping->body->GetPosition().y, 0.6f, 0.05f);
}

TEST_F(ContactAreas2DTest, GroupedContactsOfABodyPassingThroughStayDisabled)
{
    for (bool grouped : {false, true})
    {
        SCOPED_TRACE(grouped);
        // The same stack is run in both modes. Ungrouped, each contact is judged alone, so the
        // second circle lands on top while the lowest passes. Grouped, the lowest circle's pass
        // lets the whole body through.
        auto* platform = MakeSurface<OneWayPlatform2D>(Vector3(), Vector2(6, 0.2f),
                                                       [&](OneWayPlatform2D* p) { p->groupContacts = grouped; });
        // Three circles stacked upwards: the lowest already overlaps the
        // platform from below, the next arrives on its top.
        Entity* entity = MakeEntity(nullptr, Vector3(0, -0.3f, 0));
        // The half angle is 45 degrees, a quarter turn that stands the cluster's row of circles
        // upright.
        TransformOf(entity)->SetWorldRotation(Quaternion(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)));
        Body2D* body = Add<Body2D>(entity);
        Add<TestCluster2D>(entity);
        Step(60);
        // The body's origin is the lowest circle. At -0.4 the circle one unit above it is at 0.6,
        // resting on the platform; below -2 nothing has held the stack.
        if (grouped)
            EXPECT_LT(body->body->GetPosition().y, -2.0f);
        else
            EXPECT_NEAR(body->body->GetPosition().y, -0.4f, 0.05f);
        // Both are removed so that the next mode starts in an empty world.
        DestroyEntityWithComponents(entity);
        DestroyEntityWithComponents(platform->GetEntity());
    }
}

TEST_F(ContactAreas2DTest, AnEmptyAcceptedArcLetsEverythingThrough)
{
    // An arc of zero accepts no normal, so even a ball from above, which would otherwise stop at
    // 0.6, falls through.
    MakeSurface<OneWayPlatform2D>(Vector3(), Vector2(6, 0.2f), [](OneWayPlatform2D* p) { p->acceptArc = 0.0f; });
    Body2D* falling = MakeBall(Vector3(0, 1.5f, 0));
    Step(60);
    EXPECT_LT(falling->body->GetPosition().y, -1.0f);
}

TEST_F(ContactAreas2DTest, TheArcOffsetTurnsTheUpDirectionCounterClockwise)
{
    auto* platform = MakeSurface<OneWayPlatform2D>(Vector3(), Vector2(1, 1), [](OneWayPlatform2D*) {});
    // The up direction starts as (0, 1), and 90 degrees counter-clockwise makes it (-1, 0).
    platform->SetArcOffset(90.0f);
    const b2Vec2 up = platform->GetUpDirection();
    EXPECT_NEAR(up.x, -1.0f, 1e-5f);
    EXPECT_NEAR(up.y, 0.0f, 1e-5f);

    // Written past the setters, the values stay wrong until the check. NaN and infinity become 0,
    // while the out-of-range side arc falls back to its default.
    platform->acceptArc = NAN;
    platform->sideArc = 500.0f;
    platform->arcOffset = INFINITY;
    platform->CheckConsistency();
    EXPECT_EQ(platform->acceptArc, 0.0f);
    EXPECT_EQ(platform->sideArc, kDefaultArc2D);
    EXPECT_EQ(platform->arcOffset, 0.0f);
}

TEST_F(ContactAreas2DTest, SideContactsLoseFrictionAndTopContactsKeepTheMixedOne)
{
    // One-way behaviour is off, so both boxes stay solid contacts and the side arc alone decides
    // which of them loses friction.
    auto* platform = MakeSurface<OneWayPlatform2D>(Vector3(), Vector2(2, 2), [](OneWayPlatform2D* p)
                                                   {
                                                       p->oneWay = false;
                                                       p->sideArc = 90.0f;
                                                   });
    // Half of the 2 x 2 surface plus half of the unit box is 1.5, so 1.49 overlaps by 0.01, once
    // on top and once at the side.
    Body2D* onTop = MakeBox(Vector3(0, 1.49f, 0));
    Body2D* atSide = MakeBox(Vector3(1.49f, 0, 0));
    // Without gravity the side box stays beside the platform instead of sliding down and losing
    // its contact.
    atSide->body->SetGravityScale(0.0f);
    Step(2);
    ASSERT_EQ(platform->contacts.size(), 2u);
    for (const AreaContact2D& r : platform->contacts)
    {
        if (r.otherBody == onTop->body)
            EXPECT_NEAR(r.contact->GetFriction(), b2MixFriction(r.areaFixture->GetFriction(),
                                                                 r.otherFixture->GetFriction()), 1e-6f);
        else
        {
            EXPECT_EQ(r.otherBody, atSide->body);
            EXPECT_EQ(r.contact->GetFriction(), 0.0f);
        }
    }
}

TEST_F(ContactAreas2DTest, ASettingChangeDestroysTheRecordedContactsAndTheyAreMadeAgain)
{
    auto* platform = MakeSurface<OneWayPlatform2D>(Vector3(), Vector2(6, 0.2f), [](OneWayPlatform2D*) {});
    MakeBall(Vector3(-2, 0.59f, 0));
    MakeBall(Vector3(2, 0.59f, 0));
    Step(3);
    ASSERT_EQ(platform->contacts.size(), 2u);
    // The setter destroys the contacts at once, so the list is empty before any step. New contacts
    // are judged under the new setting from their start, and bodies already resting there do not
    // keep the old result.
    platform->SetKeepSideBounce(true);
    EXPECT_TRUE(platform->contacts.empty());
    // Found again at the end of the next step, touching in the one after.
    Step(2);
    EXPECT_EQ(platform->contacts.size(), 2u);
}

TEST_F(ContactAreas2DTest, TheSurfaceSpeedBringsABodyToSpeedByItsForceFactor)
{
    // A factor of 1 reaches the full surface speed of 2 within one step; a factor of 0 gives no
    // push at all.
    for (float factor : {1.0f, 0.0f})
    {
        SCOPED_TRACE(factor);
        auto* area = MakeSurface<SurfaceSpeedArea2D>(Vector3(), Vector2(20, 1),
                                                     [&](SurfaceSpeedArea2D* a)
                                                     {
                                                         a->speed = 2.0f;
                                                         a->forceFactor = factor;
                                                     });
        Body2D* box = MakeBox(Vector3(0, 0.99f, 0));
        Step();
        ASSERT_EQ(area->contacts.size(), 1u);
        EXPECT_NEAR(box->body->GetLinearVelocity().x, 2.0f * factor, 1e-4f);
        DestroyEntityWithComponents(box->GetEntity());
        DestroyEntityWithComponents(area->GetEntity());
    }
}

TEST_F(ContactAreas2DTest, WithoutKeepFrictionContactsHaveNoneUntilItIsSwitchedBackOn)
{
    auto* area = MakeSurface<SurfaceSpeedArea2D>(Vector3(), Vector2(20, 1),
                                                 [](SurfaceSpeedArea2D* a)
                                                 {
                                                     a->keepFriction = false;
                                                     // With no drive force the surface does not move the
                                                     // box, and the friction value is all that is looked
                                                     // at.
                                                     a->forceFactor = 0.0f;
                                                 });
    MakeBox(Vector3(0, 0.99f, 0));
    Step();
    ASSERT_EQ(area->contacts.size(), 1u);
    // The reference stays usable across SetKeepFriction because that setter changes the existing
    // contact in place. It would not survive a setter that empties the list, as the platform's
    // SetKeepSideBounce does.
    const AreaContact2D& r = area->contacts[0];
    EXPECT_EQ(r.contact->GetFriction(), 0.0f);
    area->SetKeepFriction(true);
    EXPECT_NEAR(r.contact->GetFriction(),
                b2MixFriction(r.areaFixture->GetFriction(), r.otherFixture->GetFriction()), 1e-6f);
    // This rules out a pass in which the mixed friction is itself zero and nothing was restored.
    EXPECT_GT(r.contact->GetFriction(), 0.0f);
    (void)kH;
}

} // namespace
