// The particle system's script, on the emitter: while the system's update
// jobs run it pauses the system, emits into it and reads its particles back,
// plays it again, and raises the spawn rate through the module handle. After
// the screenshots it turns on a velocity by age, then turbulence instead, and
// reads the particles a few frames later to see them spread out; last it
// changes the start colour and finds it in a particle emitted after. The log
// tells what it saw.
using GannetCore;

namespace Sample
{
    public class DriveParticles : ScriptBehaviour
    {
        const int kPauseFrame = 3;
        const int kPlayFrame = 4;
        const int kRateFrame = 6;
        const int kEmitted = 4;
        // After the screenshots of frames 30 and 31, before the run ends at 60.
        const int kVelocityFrame = 34;
        const int kTurbulenceFrame = 44;
        const int kColorFrame = 54;
        const int kLookAfterFrames = 8;
        // Apart by more than this, the particles have moved.
        const float kSpread = 0.01f;

        ParticleSystem m_System;
        int m_Frame;

        void Begin()
        {
            m_System = entity.GetComponent<ParticleSystem>();
            if (m_System == null)
                Application.LogText("DriveParticles: the emitter has no particle system");
        }

        void Tick()
        {
            ++m_Frame;
            if (m_System == null)
                return;
            if (m_Frame == kPauseFrame)
            {
                m_System.Pause();
                bool paused = m_System.isPaused;
                int before = m_System.particleCount;
                m_System.Emit(kEmitted);
                var read = new ParticleSystem.Particle[m_System.particleCount];
                int n = m_System.GetParticles(read);
                bool alive = n > 0 && read[n - 1].remainingLifetime > 0.0f;
                Application.LogText("DriveParticles: paused " + paused + ", " + (n - before) + " emitted, " + n +
                                    " read back, alive " + alive);
            }
            else if (m_Frame == kPlayFrame)
            {
                m_System.Play();
                Application.LogText("DriveParticles: playing " + m_System.isPlaying);
            }
            else if (m_Frame == kRateFrame)
            {
                var rate = m_System.spawnRate;
                rate.rateOverTimeScalar = 2.0f * rate.rateOverTimeScalar;
                Application.LogText("DriveParticles: rate " + rate.rateOverTimeScalar);
            }
            else if (m_Frame == kVelocityFrame)
            {
                var velocity = m_System.velocityByAge;
                velocity.ageVelocityXScalar = 2.0f;
                velocity.enabled = true;
            }
            else if (m_Frame == kVelocityFrame + kLookAfterFrames)
            {
                Application.LogText("DriveParticles: velocity spreads x " + (Spread(0) > kSpread));
            }
            else if (m_Frame == kTurbulenceFrame)
            {
                var velocity = m_System.velocityByAge;
                velocity.enabled = false;
                var turbulence = m_System.turbulence;
                turbulence.strengthXScalar = 4.0f;
                turbulence.enabled = true;
            }
            else if (m_Frame == kTurbulenceFrame + kLookAfterFrames)
            {
                Application.LogText("DriveParticles: turbulence spreads y " + (Spread(1) > kSpread));
            }
            else if (m_Frame == kColorFrame)
            {
                var values = m_System.spawnValues;
                values.startColor = new MinMaxGradient { mode = 0, colorMax = new Color { r = 0, g = 0, b = 1, a = 1 } };
                m_System.Emit(1);
            }
            else if (m_Frame == kColorFrame + 1)
            {
                var read = new ParticleSystem.Particle[m_System.particleCount];
                int n = m_System.GetParticles(read);
                bool blue = false;
                for (int i = 0; i < n; ++i)
                    blue = blue || (read[i].startColor.r == 0 && read[i].startColor.g == 0 && read[i].startColor.b == 255);
                Application.LogText("DriveParticles: new start colour read back " + blue);
            }
        }

        // How far apart the particles are along one axis.
        float Spread(int axis)
        {
            var read = new ParticleSystem.Particle[m_System.particleCount];
            int n = m_System.GetParticles(read);
            if (n == 0)
                return 0.0f;
            float low = float.MaxValue, high = float.MinValue;
            for (int i = 0; i < n; ++i)
            {
                float v = axis == 0 ? read[i].position.x : read[i].position.y;
                low = System.Math.Min(low, v);
                high = System.Math.Max(high, v);
            }
            return high - low;
        }
    }
}
