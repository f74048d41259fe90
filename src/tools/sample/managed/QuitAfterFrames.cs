// The bundled sample's script: it counts the frames it sees and asks the
// player to quit after a number of them, 10 unless the command line says
// otherwise ("-quit-after-frames N").
using GannetCore;

namespace Sample
{
    public class QuitAfterFrames : ScriptBehaviour
    {
        const int kDefaultFrames = 10;
        int m_Frames = kDefaultFrames;
        int m_Counted;

        void Begin()
        {
            int frames;
            if (int.TryParse(Application.GetCommandLineOptionValue("quit-after-frames"), out frames) && frames > 0)
                m_Frames = frames;
            Application.LogText("QuitAfterFrames: quitting after " + m_Frames + " frames");
        }

        void Tick()
        {
            if (m_Counted >= m_Frames)
                return;
            ++m_Counted;
            Application.LogText("QuitAfterFrames: frame " + m_Counted + " (engine frame " + Time.frameCount + ")");
            if (m_Counted == m_Frames)
            {
                Application.LogText("QuitAfterFrames: " + m_Counted + " frames counted, quitting");
                Application.Quit();
            }
        }
    }
}
