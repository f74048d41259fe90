// A script over the older particle bindings on Mono: it emits into an emitter,
// reads and replaces its particle records, sets the animator's colour keys
// and the renderer's tiles, reporting what it saw line by line.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;
using GannetCore;

namespace GannetTests
{
    public static class ParticleEmitterScenario
    {
        public static string Layout(object unused)
        {
            var t = typeof(Particle);
            return "particle=" + Marshal.SizeOf(t) + "\nsize=" + Marshal.OffsetOf(t, "size") + "\nstartEnergy=" +
                   Marshal.OffsetOf(t, "startEnergy") + "\ncolor=" + Marshal.OffsetOf(t, "color");
        }

        static Particle Record(float x, float energy)
        {
            return new Particle { position = new Vector3 { x = x }, size = 1, energy = energy, startEnergy = 2,
                                  rotation = 90, color = new Color { r = 1, g = 0.5f, b = 0, a = 1 } };
        }

        public static string Run(LegacyParticleEmitter emitter, LegacyParticleAnimator animator,
                                 LegacyParticleRenderer renderer)
        {
            var lines = new List<string>();
            lines.Add("classes=" + emitter.GetType().Name + "," + animator.GetType().Name + "," +
                      renderer.GetType().Name);
            // The script classes find the player's components by their own names.
            lines.Add("found=" + (animator.GetComponent<LegacyParticleEmitter>() == emitter) + "," +
                      (emitter.GetComponent<EllipsoidVolumeEmitter>() == emitter) + "," +
                      (emitter.GetComponent<LegacyParticleAnimator>() == animator) + "," +
                      (emitter.GetComponent<LegacyParticleRenderer>() == renderer) + "," +
                      (emitter.GetComponent<LegacyParticleCollider>() != null) + "," +
                      (emitter.GetComponent<MeshSurfaceEmitter>() == null));

            emitter.emit = false;
            emitter.minSize = -1;
            lines.Add("size=" + ScenarioText.F(emitter.minSize));
            emitter.Emit(new Vector3 { x = 1, y = 2, z = 3 }, new Vector3(), 0.5f, 3, new Color { r = 1, a = 1 }, 45, 0);
            Particle[] read = emitter.particles;
            lines.Add("emitted=" + emitter.particleCount + "," + read.Length + "," + ScenarioText.F(read[0].position.y) + "," +
                      ScenarioText.F(read[0].rotation) + "," + ScenarioText.F(read[0].color.r) + "," + ScenarioText.F(read[0].energy));

            emitter.particles = new[] { Record(1, 1), Record(2, 0), Record(3, 1) };
            read = emitter.particles;
            lines.Add("replaced=" + read.Length + "," + ScenarioText.F(read[1].position.x) + "," + ScenarioText.F(read[1].rotation));
            lines.Add("nullRecords=" + ScenarioText.Raised(() => emitter.particles = null));
            emitter.ClearParticles();
            lines.Add("cleared=" + emitter.particleCount);

            var keys = new Color[5];
            for (int i = 0; i < 5; ++i)
                keys[i] = new Color { r = 0.25f * i, a = 1 };
            animator.colorAnimation = keys;
            lines.Add("keys=" + animator.colorAnimation.Length + "," + ScenarioText.F(animator.colorAnimation[4].r));
            lines.Add("fourKeys=" + ScenarioText.Raised(() => animator.colorAnimation = new Color[4]));
            animator.force = new Vector3 { x = 0, y = -9, z = 0 };
            lines.Add("force=" + ScenarioText.F(animator.force.y));

            renderer.uvAnimationXTile = 2;
            renderer.uvAnimationYTile = 3;
            lines.Add("tiles=" + renderer.uvAnimationXTile + "x" + renderer.uvAnimationYTile + "," +
                      renderer.uvTiles.Length);
            return string.Join("\n", lines);
        }
    }
}
