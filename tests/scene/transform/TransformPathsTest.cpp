/*
 * Looks transforms up by path, from a given transform or among active entities, and builds paths
 * in the other direction. The trees use equal names on purpose, so the results show which of
 * several matches wins and when the search goes on to the next one.
 */
#include "TransformTestSupport.h"

#include <string>

namespace
{

class TransformPathsTest : public TransformFixture
{
protected:
    Entity* Named(const char* name, Entity* parent = nullptr)
    {
        Entity* e = MakeNode(parent);
        e->SetName(name);
        return e;
    }
};

TEST_F(TransformPathsTest, RelativePathsParentsAndEqualNames)
{
    Entity* root = Named("root");
    Entity* a1 = Named("A", root);
    Entity* a2 = Named("A", root);
    Entity* b = Named("B", a2);
    Entity* dots = Named("..x", root);
    Transform* r = TransformOf(root);
    // From B, "../../A" climbs to the second A and to root, then takes the first child named A,
    // which is a1. For "A/B" the first A has no B, so the search goes on to the second. "..x" is a
    // plain name, and a trailing slash adds nothing.
    struct Case
    {
        Transform* from;
        const char* path;
        Transform* expected;
    } cases[] = {
        {r, "", r},
        {r, "/", nullptr},
        {r, "../A", nullptr},
        {TransformOf(b), "..", TransformOf(a2)},
        {TransformOf(b), "../..", r},
        {TransformOf(b), "../../A", TransformOf(a1)},
        {r, "A", TransformOf(a1)},
        {r, "A/B", TransformOf(b)},
        {r, "..x", TransformOf(dots)},
        {r, "A/C", nullptr},
        {r, "A/", TransformOf(a1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->FindByPath(c.path), c.expected) << '"' << c.path << '"';
}

TEST_F(TransformPathsTest, RootEntityPathsMatchActiveEntitiesByWholeName)
{
    Entity* root = Named("A");
    Entity* child = Named("B", root);
    Entity* grandchild = Named("C", child);
    Entity* inner = Named("X", root);
    Entity* innerChild = Named("B", inner);
    // X2 begins with the name X, so a comparison by prefix would find the wrong entity.
    Entity* x2 = Named("X2");
    Entity* x2child = Named("B", x2);
    for (Entity* e : {root, child, grandchild, inner, innerChild, x2, x2child})
        e->Activate();
    Transform* t = TransformOf(x2);
    EXPECT_EQ(t->FindByPath("/A/B"), TransformOf(child));
    EXPECT_EQ(t->FindByPath("/A/B/C"), TransformOf(grandchild));
    EXPECT_EQ(t->FindByPath("/X/B"), nullptr) << "X is no root";
    EXPECT_EQ(FindActiveTransformByPath("X/B"), TransformOf(innerChild)) << "without / a non-root matches";
    EXPECT_EQ(FindActiveTransformByPath("/X2/B"), TransformOf(x2child));
    EXPECT_EQ(FindActiveTransformByPath("/A"), TransformOf(root));
    EXPECT_EQ(FindActiveTransformByPath("/"), nullptr);

    // Only the first component below the found entity must be active.
    child->Deactivate(0);
    EXPECT_EQ(FindActiveTransformByPath("/A/B"), nullptr);
    // A relative path pays no regard to whether the nodes on it are active.
    EXPECT_EQ(TransformOf(root)->FindByPath("B/C"), TransformOf(grandchild));
    child->Activate();
    grandchild->Deactivate(0);
    EXPECT_EQ(FindActiveTransformByPath("/A/B/C"), TransformOf(grandchild));
}

TEST_F(TransformPathsTest, NestingIsBoundedAndTheCounterComesBack)
{
    Entity* top = Named("n");
    Entity* e = top;
    // The chain has 2001 nodes below top, so the longer path does name an existing node and its
    // null result comes from the limit.
    for (int i = 0; i < 2001; ++i)
        e = Named("n", e);
    std::string fits;
    for (int i = 0; i < 2000; ++i)
        fits += i ? "/n" : "n";
    const std::string beyond = fits + "/n";
    Transform* t = TransformOf(top);
    EXPECT_NE(t->FindByPath(fits.c_str()), nullptr);
    EXPECT_EQ(t->FindByPath(beyond.c_str()), nullptr) << "the 2001st nested call";
    // If the refused search left its count behind, this path of 2000 components would now fail as
    // well.
    EXPECT_NE(t->FindByPath(fits.c_str()), nullptr) << "the counter is back to 0";
}

TEST_F(TransformPathsTest, SubtreeSearchAndPathsFromAncestors)
{
    // The name x occurs under both a and b, so the search order decides which one is found.
    Entity* root = Named("root");
    Entity* a = Named("a", root);
    Entity* x1 = Named("x", a);
    Entity* b = Named("b", root);
    Named("x", b);
    Transform* r = TransformOf(root);
    EXPECT_EQ(r->FindInSubtreeByName("x"), TransformOf(x1)) << "pre-order";
    EXPECT_EQ(r->FindInSubtreeByName("root"), r);
    EXPECT_EQ(r->FindInSubtreeByName("y"), nullptr);
    EXPECT_EQ(std::string(TransformOf(x1)->GetPathFrom(r).c_str()), "a/x");
    // The ancestor's own name is left out. With null as the ancestor the path starts at the root's
    // name.
    EXPECT_EQ(std::string(TransformOf(x1)->GetPathFrom(TransformOf(a)).c_str()), "x");
    EXPECT_EQ(std::string(r->GetPathFrom(r).c_str()), "");
    EXPECT_EQ(std::string(TransformOf(x1)->GetPathFrom(nullptr).c_str()), "root/a/x");
    String path;
    AppendPathComponent(path, "p");
    // The slash goes in only when the path already holds something, so the first component gets
    // none.
    AppendPathComponent(path, "q");
    EXPECT_EQ(std::string(path.c_str()), "p/q");
}

} // namespace
