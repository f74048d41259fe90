// Scripts of the particle bindings' test: a system paused, emitted into from
// script, its particles read back and a property written.
using System.Globalization;
using System.Runtime.InteropServices;
using GannetCore;

namespace GannetTests
{
    public static class ParticleScenario
    {
        // The sizes and offsets of the records as the engine assembly lays them out.
        public static string Layout(ParticleSystem system)
        {
            return string.Format(CultureInfo.InvariantCulture,
                                 "particle={0}\nemit={1}\ngivesPosition={2}\nplaceOnShape={3}\nevent={4}\ncolor={5}" +
                                 "\nstartColor={6}\nrandomSeed={7}\nremaining={8}\ncustom1={9}\nsize={10}\ncollider={11}",
                                 Marshal.SizeOf(typeof(ParticleSystem.Particle)),
                                 Marshal.SizeOf(typeof(ParticleSystem.EmitParams)),
                                 Marshal.OffsetOf(typeof(ParticleSystem.EmitParams), "givesPosition"),
                                 Marshal.OffsetOf(typeof(ParticleSystem.EmitParams), "applyShapeToPosition"),
                                 Marshal.SizeOf(typeof(ParticleCollisionEvent)), Marshal.SizeOf(typeof(Color)),
                                 Marshal.OffsetOf(typeof(ParticleSystem.Particle), "startColor"),
                                 Marshal.OffsetOf(typeof(ParticleSystem.Particle), "randomSeed"),
                                 Marshal.OffsetOf(typeof(ParticleSystem.Particle), "remainingLifetime"),
                                 Marshal.OffsetOf(typeof(ParticleSystem.Particle), "custom1"),
                                 Marshal.OffsetOf(typeof(ParticleSystem.Particle), "startSize3D"),
                                 Marshal.OffsetOf(typeof(ParticleCollisionEvent), "colliderInstanceId"));
        }

        public static string Run(ParticleSystem system)
        {
            system.Pause();
            bool pausedBefore = system.isPaused;
            system.Emit(5);
            var one = new ParticleSystem.Particle();
            one.position = new Vector3 { x = 1, y = 2, z = 3 };
            one.startSize3D = new Vector3 { x = 1, y = 1, z = 1 };
            one.startColor = new Color32 { r = 255, g = 255, b = 255, a = 255 };
            one.remainingLifetime = 2;
            one.startLifetime = 4;
            system.Emit(one);
            var given = new ParticleSystem.EmitParams();
            given.particle = one;
            given.particle.position = new Vector3 { x = 0, y = 7, z = 0 };
            given.givesPosition = true;
            system.Emit(given, 2);
            var read = new ParticleSystem.Particle[10];
            int n = system.GetParticles(read);
            system.randomSeed = 7;
            return string.Format(CultureInfo.InvariantCulture,
                                 "paused={0}\ncount={1}\nread={2}\ny={3:F1}\nlife={4:F1}\nplaying={5}\nauto={6}\ngiven={7:F1}",
                                 pausedBefore, system.particleCount, n, read[5].position.y, read[5].remainingLifetime,
                                 system.isPlaying, system.useAutoRandomSeed, read[7].position.y);
        }
    }
}
