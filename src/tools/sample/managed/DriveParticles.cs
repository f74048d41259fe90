// The particle system's script, on the emitter: while the system's update
// jobs run it pauses the system, emits into it and reads its particles back,
// plays it again, and raises the spawn rate through the module handle; the
// log tells what it saw.
using GannetCore;

namespace Sample
{
    public class DriveParticles : ScriptBehaviour
    {
        const int kPauseFrame = 3;
        const int kPlayFrame = 4;
        const int kRateFrame = 6;
        const int kEmitted = 4;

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
        }
    }
}
