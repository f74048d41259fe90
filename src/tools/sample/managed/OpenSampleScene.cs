// The first scene's script: after its first frame it opens the sample's
// scene, the next one in the build list.
using GannetCore;
using GannetCore.SceneManagement;

namespace Sample
{
    public class OpenSampleScene : ScriptBehaviour
    {
        bool m_Asked;

        // Named by the project's load-method table: runs once, after the
        // first scene's objects are woken.
        static void AfterFirstSceneLoad()
        {
            Application.LogText("OpenSampleScene: the first scene is loaded");
        }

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
