// Scripts of the particle bindings' test: a system paused, emitted into from
// script, its particles read back and a property written.
using System.Globalization;
using GannetCore;

namespace GannetTests
{
    public static class ParticleScenario
    {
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
            var read = new ParticleSystem.Particle[10];
            int n = system.GetParticles(read);
            system.randomSeed = 7;
            return string.Format(CultureInfo.InvariantCulture,
                                 "paused={0}\ncount={1}\nread={2}\ny={3:F1}\nlife={4:F1}\nplaying={5}\nauto={6}",
                                 pausedBefore, system.particleCount, n, read[5].position.y, read[5].remainingLifetime,
                                 system.isPlaying, system.useAutoRandomSeed);
        }
    }
}
