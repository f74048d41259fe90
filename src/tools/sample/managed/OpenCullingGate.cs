// The occlusion-culling scene's script, on its gate: the scene is stored
// with the gate shut, so the boxes behind the wall are culled by the scene's
// visibility data. It takes a screenshot of the shut gate at frame 10, opens
// the gate at frame 20 and takes its door away, takes a screenshot of the
// open gate at frame 30 (both written beside the player) and ends the run at
// frame 32, or at the frame that "-quit-after-frames N" names.
using GannetCore;

namespace Sample
{
    public class OpenCullingGate : ScriptBehaviour
    {
        const int kShutFrame = 10;
        const int kOpenFrame = 20;
        const int kOpenShotFrame = 30;
        const int kDefaultEndFrame = 32;

        int m_EndFrame = kDefaultEndFrame;
        int m_Frame;

        void Begin()
        {
            m_EndFrame = SampleOptions.EndFrame(kDefaultEndFrame);
            Application.LogText("OpenCullingGate: the gate is shut, opening at frame " + kOpenFrame +
                                ", ending at frame " + m_EndFrame);
        }

        void Tick()
        {
            if (m_Frame >= m_EndFrame)
                return;
            ++m_Frame;
            if (m_Frame == kShutFrame || m_Frame == kOpenShotFrame)
                Screenshot();
            if (m_Frame == kOpenFrame)
            {
                entity.GetComponent<VisibilityPortal>().open = true;
                Entity door = Entity.Find("Door");
                if (door != null)
                    door.SetActive(false);
                Application.LogText("OpenCullingGate: the gate is open at frame " + m_Frame);
            }
            if (m_Frame == m_EndFrame)
            {
                Application.LogText("OpenCullingGate: " + m_Frame + " frames, quitting");
                Application.Quit();
            }
        }

        void Screenshot()
        {
            string path = System.IO.Path.Combine(System.IO.Path.GetDirectoryName(Application.dataPath),
                                                 "culling-frame" + m_Frame + ".png");
            Application.CaptureScreenshot(path, 1);
            Application.LogText("OpenCullingGate: screenshot " + path);
        }
    }
}
