// The question the player puts to the user while a script waits for access to
// the capture devices: a panel in the middle of the screen naming the devices
// of the open request, with an allow and a deny button. The player gives this
// behaviour every GUI event while the request is open and removes it after the
// answer.
namespace GannetCore
{
    public sealed class AuthorizationPromptComponent : ScriptBehaviour
    {
        const int kWebcam = 1;
        const int kMicrophone = 2;
        const int kRepaintEvent = 7;
        const float kPanelWidth = 360;
        const float kPanelHeight = 120;
        const float kMargin = 12;
        const float kButtonWidth = 100;
        const float kButtonHeight = 24;

        static GuiStyle s_Fallback;

        // The text of the question for the requested mode bits.
        public static string Question(int requested)
        {
            bool webcam = (requested & kWebcam) != 0;
            bool microphone = (requested & kMicrophone) != 0;
            string devices = webcam && microphone ? "your webcam and microphone"
                           : webcam ? "your webcam"
                           : microphone ? "your microphone"
                           : "your capture devices";
            return "This content asks to use " + devices + ". Allow it?";
        }

        // A style of the current skin; a plain one when the skin lacks it.
        static GuiStyle Style(string name)
        {
            GuiSkin skin = GuiUtility.currentSkin;
            GuiStyle style = skin != null ? skin.GetStyle(name) : null;
            if (style != null)
                return style;
            if (s_Fallback == null)
            {
                s_Fallback = new GuiStyle();
                s_Fallback.wordWrap = true;
            }
            return s_Fallback;
        }

        // The panel in the middle of the screen.
        static Rect Panel()
        {
            return new Rect { x = (Screen.width - kPanelWidth) * 0.5f, y = (Screen.height - kPanelHeight) * 0.5f,
                              width = kPanelWidth, height = kPanelHeight };
        }

        // Where the allow (or the deny) button sits: side by side at the panel's foot.
        public static Rect ButtonRect(bool allow)
        {
            Rect panel = Panel();
            float middle = panel.x + panel.width * 0.5f;
            return new Rect { x = allow ? middle - kMargin * 0.5f - kButtonWidth : middle + kMargin * 0.5f,
                              y = panel.y + panel.height - kMargin - kButtonHeight,
                              width = kButtonWidth, height = kButtonHeight };
        }

        void Gui()
        {
            int requested = Application.GetRequestedUserAuthorization();
            if (requested == 0)
                return;
            Rect panel = Panel();
            GuiEvent current = GuiUtility.currentEvent;
            if (current != null && current.type == kRepaintEvent)
                Style("box").Draw(panel, new GuiContent(), false, false, false, false);
            Rect text = new Rect { x = panel.x + kMargin, y = panel.y + kMargin, width = panel.width - 2 * kMargin,
                                   height = panel.height - 3 * kMargin - kButtonHeight };
            GuiNative.Label(text, new GuiContent(Question(requested)), Style("label"));
            if (GuiNative.Button(ButtonRect(true), new GuiContent("Allow"), Style("button")))
                Application.CompleteUserAuthorizationRequest(true, false);
            else if (GuiNative.Button(ButtonRect(false), new GuiContent("Deny"), Style("button")))
                Application.CompleteUserAuthorizationRequest(false, false);
        }
    }
}
