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

        // The module handles from script: records with object references cross
        // in the engine assembly's layout, which the native side checks.
        public static string Modules(ParticleSystem system)
        {
            var bursts = new ParticleSystem.Burst[6];
            for (int i = 0; i < bursts.Length; ++i)
            {
                bursts[i].time = i * 0.5f;
                bursts[i].minCount = (ushort)(10 + i);
                bursts[i].maxCount = (ushort)(20 + i);
            }
            var rate = system.spawnRate;
            rate.SetBursts(bursts, -1);
            var back = new ParticleSystem.Burst[6];
            int read = rate.GetBursts(back);

            var values = system.spawnValues;
            values.startLifetime = new MinMaxCurve { mode = 3, constantMin = 2, constantMax = 8 };
            MinMaxCurve constants = values.startLifetime;
            values.startSpeed = new MinMaxCurve { mode = 1, curveMultiplier = 2.5f, curveMax = new AnimationCurve() };
            MinMaxCurve curve = values.startSpeed;

            var color = system.colorByAge;
            color.enabled = true;
            color.color = new MinMaxGradient { mode = 2, colorMin = new Color { r = 0, g = 1, b = 0, a = 1 },
                                               colorMax = new Color { r = 1, g = 0, b = 0, a = 1 } };
            MinMaxGradient colors = color.color;
            color.color = new MinMaxGradient { mode = 4, gradientMax = new Gradient() };
            MinMaxGradient fromGradient = color.color;

            var shape = system.shape;
            shape.boxSize = new Vector3 { x = 1, y = 2, z = 3 };
            var sizeFromSpeed = system.sizeFromSpeed;
            sizeFromSpeed.speedRange = new Vector2 { x = 5, y = 1 };
            var trails = system.trails;
            trails.textureMode = 1.9f;
            var sheet = system.spriteSheet;
            sheet.cycleCount = 3;
            var playback = system.playback;
            playback.duration = -1;
            return string.Format(CultureInfo.InvariantCulture,
                                 "burst={0}\nbursts={1},{2},{3:F1},{4},{5}\nconstants={6:F1},{7:F1},{8}\ncurve={9:F1},{10}" +
                                 "\ncolors={11},{12:F1},{13:F1}\ngradient={14},{15}\nbox={16:F1}\ntexture={17}\ncycles={18}" +
                                 "\nduration={19:F1}",
                                 Marshal.SizeOf(typeof(ParticleSystem.Burst)), read, rate.burstCount, back[3].time,
                                 back[3].minCount, back[3].maxCount, constants.constantMin, constants.constantMax,
                                 constants.mode, curve.curveMultiplier, curve.curveMax != null, colors.mode,
                                 colors.colorMin.g, colors.colorMax.r, fromGradient.mode, fromGradient.gradientMax != null,
                                 shape.boxSize.y, system.trails.textureMode, system.spriteSheet.cycleCount,
                                 system.playback.duration);
        }
    }

    // The particle bindings' member calls in managed loops, one getter and one
    // setter of each shape, and the particle array both ways.
    public static class ParticleLoops
    {
        public static float Get(ParticleSystem system, int shape, int count)
        {
            float sum = 0;
            switch (shape)
            {
            case 0: { var m = system.collision; for (int i = 0; i < count; ++i) sum += m.enabled ? 1 : 0; break; }
            case 1: { var m = system.collision; for (int i = 0; i < count; ++i) sum += m.quality; break; }
            case 2: { var m = system.lights; for (int i = 0; i < count; ++i) sum += m.lightFraction; break; }
            case 3: { var m = system.spawnRate; for (int i = 0; i < count; ++i) sum += m.rateOverTimeScalar; break; }
            case 4: { var m = system.spawnValues; for (int i = 0; i < count; ++i) sum += m.startLifetime.constantMax; break; }
            case 5: { var m = system.colorByAge; for (int i = 0; i < count; ++i) sum += m.color.colorMax.r; break; }
            case 6: { var m = system.shape; for (int i = 0; i < count; ++i) sum += m.boxSize.y; break; }
            case 7: { var m = system.sizeFromSpeed; for (int i = 0; i < count; ++i) sum += m.speedRange.y; break; }
            case 8: { var m = system.lights; for (int i = 0; i < count; ++i) sum += m.templateLight == null ? 1 : 0; break; }
            case 9: { var m = system.collision; for (int i = 0; i < count; ++i) sum += m.GetPlane(i) == null ? 1 : 0; break; }
            case 10: for (int i = 0; i < count; ++i) sum += system.particleCount; break;
            }
            return sum;
        }

        public static float Set(ParticleSystem system, int shape, int count)
        {
            switch (shape)
            {
            case 0: { var m = system.collision; for (int i = 0; i < count; ++i) m.enabled = (i & 1) != 0; break; }
            case 1: { var m = system.collision; for (int i = 0; i < count; ++i) m.quality = i & 1; break; }
            case 2: { var m = system.lights; for (int i = 0; i < count; ++i) m.lightFraction = i; break; }
            case 3: { var m = system.spawnRate; for (int i = 0; i < count; ++i) m.rateOverTimeScalar = i; break; }
            case 4:
            {
                var m = system.spawnValues;
                var c = new MinMaxCurve { mode = 0, constantMax = 2 };
                for (int i = 0; i < count; ++i) m.startLifetime = c;
                break;
            }
            case 5:
            {
                var m = system.colorByAge;
                var g = new MinMaxGradient { mode = 0, colorMax = new Color { r = 1, g = 1, b = 1, a = 1 } };
                for (int i = 0; i < count; ++i) m.color = g;
                break;
            }
            case 6: { var m = system.shape; var v = new Vector3 { x = 1, y = 2, z = 3 }; for (int i = 0; i < count; ++i) m.boxSize = v; break; }
            case 7: { var m = system.sizeFromSpeed; var v = new Vector2 { x = 0, y = 1 }; for (int i = 0; i < count; ++i) m.speedRange = v; break; }
            case 8: { var m = system.lights; for (int i = 0; i < count; ++i) m.templateLight = null; break; }
            case 9: { var m = system.collision; for (int i = 0; i < count; ++i) m.SetPlane(i, null); break; }
            case 10: for (int i = 0; i < count; ++i) system.randomSeed = (uint)i; break;
            }
            return 0;
        }

        public static float GetParticles(ParticleSystem system, int size, int count)
        {
            var records = new ParticleSystem.Particle[size];
            int n = 0;
            for (int i = 0; i < count; ++i) n += system.GetParticles(records);
            return n;
        }

        public static float SetParticles(ParticleSystem system, int size, int count)
        {
            var records = new ParticleSystem.Particle[size];
            for (int i = 0; i < size; ++i)
            {
                records[i].startSize3D = new Vector3 { x = 1, y = 1, z = 1 };
                records[i].remainingLifetime = 2;
                records[i].startLifetime = 4;
            }
            for (int i = 0; i < count; ++i) system.SetParticles(records, -1);
            return system.particleCount;
        }
    }
}
