// The first scene's script: after its first frame it opens the sample's
// scene, the next one in the build list.
using GannetCore;
using GannetCore.SceneManagement;

namespace Sample
{
    public class OpenSampleScene : ScriptBehaviour
    {
        bool m_Asked;

        void Tick()
        {
            if (m_Asked)
                return;
            m_Asked = true;
            Application.LogText("OpenSampleScene: opening scene 1 of " + SceneManager.sceneCountInBuildSettings);
            SceneManager.LoadScene(1, false);
        }
    }
}
