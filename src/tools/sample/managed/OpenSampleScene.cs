// The first scene's script: after its first frame it opens the sample's
// scene, the next one in the build list. With "-open-terrain" on the command
// line it opens the terrain scene (the third) instead and stays across the
// load, since that scene has no script of its own: it takes the terrain's
// screenshot at frame 30 (written beside the player) and ends the run at
// frame 60, or at the frame that "-quit-after-frames N" names. With
// "-open-culling" it opens the occlusion-culling scene (the fourth), whose
// own script runs it to its end. A run without a window ("-no-window") takes
// every frame as a sixtieth of a second and has the precomputed lighting
// finish its update within each frame, so that its screenshots depend on the
// frame number alone, not on how fast the machine draws or how far the
// lighting's workers got.
using GannetCore;
using GannetCore.SceneManagement;

namespace Sample
{
    public class OpenSampleScene : ScriptBehaviour
    {
        const int kTerrainSceneIndex = 2;
        const int kCullingSceneIndex = 3;
        const int kTerrainScreenshotFrame = 30;
        const int kDefaultEndFrame = 60;
        const int kCaptureFrameRate = 60;

        bool m_Asked;
        bool m_Terrain;
        int m_EndFrame = kDefaultEndFrame;
        int m_Frame;

        // Named by the project's load-method table: runs once, after the
        // first scene's objects are woken.
        static void AfterFirstSceneLoad()
        {
            Application.LogText("OpenSampleScene: the first scene is loaded");
        }

        // Both settings outlast the scene loads: only the first scene's start
        // resets the capture frame rate.
        void Begin()
        {
            if (!Application.HasCommandLineOption("no-window"))
                return;
            Time.captureFramerate = kCaptureFrameRate;
            DynamicGI.synchronousMode = true;
        }

        void Tick()
        {
            if (m_Asked)
            {
                if (m_Terrain)
                    TerrainFrame();
                return;
            }
            m_Asked = true;
            if (Application.HasCommandLineOption("open-culling"))
            {
                Application.LogText("OpenSampleScene: opening the culling scene, scene " + kCullingSceneIndex + " of " +
                                    SceneManager.sceneCountInBuildSettings);
                SceneManager.LoadScene(kCullingSceneIndex, false);
                return;
            }
            m_Terrain = Application.HasCommandLineOption("open-terrain");
            if (!m_Terrain)
            {
                Application.LogText("OpenSampleScene: opening scene 1 of " + SceneManager.sceneCountInBuildSettings);
                SceneManager.LoadScene(1, false);
                return;
            }
            m_EndFrame = SampleOptions.EndFrame(m_EndFrame);
            Application.LogText("OpenSampleScene: opening the terrain, scene " + kTerrainSceneIndex + " of " +
                                SceneManager.sceneCountInBuildSettings + ", ending at frame " + m_EndFrame);
            DontDestroyOnLoad(entity);
            SceneManager.LoadScene(kTerrainSceneIndex, false);
        }

        // Frames counted from the first one after the terrain's load.
        void TerrainFrame()
        {
            if (m_Frame >= m_EndFrame)
                return;
            ++m_Frame;
            Application.LogText("OpenSampleScene: terrain frame " + m_Frame);
            if (m_Frame == kTerrainScreenshotFrame)
            {
                string path = System.IO.Path.Combine(System.IO.Path.GetDirectoryName(Application.dataPath),
                                                     "terrain-frame" + m_Frame + ".png");
                Application.CaptureScreenshot(path, 1);
                Application.LogText("OpenSampleScene: screenshot " + path);
            }
            if (m_Frame == m_EndFrame)
            {
                Application.LogText("OpenSampleScene: " + m_Frame + " terrain frames, quitting");
                Application.Quit();
            }
        }
    }
}
