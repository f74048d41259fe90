// Scripts of the 2D physics tests and benchmarks: a body pushed and read
// back, a ray cast into an array, a polygon's paths, and the loop of the
// ray hot path.
using System.Globalization;
using GannetCore;

namespace GannetTests
{
    public static class Physics2DScenario
    {
        public static string Push(Body2D body)
        {
            var push = new Vector2 { x = 2, y = 0 };
            body.SetVelocity(ref push);
            body.WakeUp();
            return body.IsAwake() ? "pushed" : "asleep";
        }

        public static string Read(Body2D body)
        {
            Vector2 velocity;
            body.GetVelocity(out velocity);
            var origin = new Vector2 { x = -5, y = 0 };
            var right = new Vector2 { x = 1, y = 0 };
            var hits = new QueryHit2D[4];
            int count = Physics2D.RaycastIntoArray(ref origin, ref right, hits, 100f, -1, -1000f, 1000f);
            QueryHit2D[] all = Physics2D.RaycastMulti(ref origin, ref right, 100f, -1, -1000f, 1000f);
            Collider2D[] near = Physics2D.OverlapCircleMulti(ref origin, 0.1f, -1, -1000f, 1000f);
            return string.Format(CultureInfo.InvariantCulture,
                                 "vx={0:F2}\ncount={1}\nall={2}\nfirst={3}\nnear={4}\nfraction={5}",
                                 velocity.x, count, all.Length,
                                 hits[0].collider == null ? "none" : hits[0].collider.GetType().Name, near.Length,
                                 hits[0].fraction > 0 && hits[0].fraction < 1);
        }

        public static string Paths(PolygonCollider2D polygon)
        {
            polygon.SetPathCount(2);
            polygon.SetPath(1, new Vector2[] { new Vector2 { x = 0, y = 0 }, new Vector2 { x = 1, y = 0 },
                                               new Vector2 { x = 0, y = 1 } });
            string raised = "none";
            try { polygon.GetPath(-1); }
            catch (System.ArgumentException) { raised = "argument"; }
            return string.Format(CultureInfo.InvariantCulture, "paths={0}\ntotal={1}\nraised={2}",
                                 polygon.GetPathCount(), polygon.GetTotalPointCount(), raised);
        }
    }

    public static class Physics2DLoops
    {
        public static int RaycastInto(QueryHit2D[] hits, int count)
        {
            var origin = new Vector2 { x = -1, y = 0 };
            var right = new Vector2 { x = 1, y = 0 };
            int sum = 0;
            for (int i = 0; i < count; ++i)
                sum += Physics2D.RaycastIntoArray(ref origin, ref right, hits, 100f, -1, -1000f, 1000f);
            return sum;
        }
    }
}
