// Scripts of the physics tests and benchmarks: a body dropped onto a floor,
// read back and a ray cast past it, and the loops of the hot paths.
using System.Globalization;
using System.Runtime.CompilerServices;
using GannetCore;

namespace GannetTests
{
    public static class PhysicsScenario
    {
        public static string Drop(PhysicsBody body)
        {
            var start = new Vector3 { x = 0, y = 5, z = 0 };
            var push = new Vector3 { x = 1, y = 0, z = 0 };
            body.SetPosition(ref start);
            body.SetVelocity(ref push);
            body.WakeUp();
            return "dropped";
        }

        public static string Read(PhysicsBody body)
        {
            Vector3 velocity;
            body.GetVelocity(out velocity);
            var origin = new Vector3 { x = 5, y = 10, z = 0 };
            var down = new Vector3 { x = 0, y = -1, z = 0 };
            var hit = new RaycastHit();
            bool found = Physics.Raycast(ref origin, ref down, 100f, ref hit, -1, 0);
            return string.Format(CultureInfo.InvariantCulture,
                                 "vx={0:F2}\nfalling={1}\nhit={2}\ndistance={3:F2}\ncollider={4}",
                                 velocity.x, velocity.y < 0, found, hit.distance,
                                 hit.collider == null ? "none" : hit.collider.GetType().Name);
        }
    }

    public static class PhysicsLoops
    {
        // The peer: an internal call of an empty native function that writes
        // a constant vector through the same result address.
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void PeerConstantVelocity(PhysicsBody body, out Vector3 value);

        public static float ReadVelocity(PhysicsBody body, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                Vector3 v;
                body.GetVelocity(out v);
                sum += v.y;
            }
            return sum;
        }

        public static float ReadPeer(PhysicsBody body, int count)
        {
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                Vector3 v;
                PeerConstantVelocity(body, out v);
                sum += v.y;
            }
            return sum;
        }
    }
}
