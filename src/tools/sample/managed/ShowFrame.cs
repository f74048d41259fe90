// The script of the sample's overlay: each frame it writes the frame number
// into the screen text "Label" after its label, and in its GUI method it
// draws one label with the current skin's label style in the picture's lower
// left. The screen text is stored inactive, without a font of its own; the
// first GUI call gives it the skin's font and activates it.
using GannetCore;

namespace Sample
{
    public class ShowFrame : ScriptBehaviour
    {
        const string kLabel = "Frame ";
        const string kGuiLabel = "Gannet GUI";
        const float kGuiX = 8;
        const float kGuiFromBottom = 32;
        const float kGuiWidth = 140;
        const float kGuiHeight = 24;

        Entity m_Label;
        ScreenText m_Text;
        bool m_Shown;
        int m_Frame;

        void Begin()
        {
            Transform label = entity.transform.Find("Label");
            m_Label = label != null ? label.entity : null;
            m_Text = m_Label != null ? m_Label.GetComponent<ScreenText>() : null;
            if (m_Text == null)
                Application.LogText("ShowFrame: the screen text is missing");
        }

        void Tick()
        {
            ++m_Frame;
            if (m_Text != null)
                m_Text.text = kLabel + m_Frame;
        }

        void Gui()
        {
            GuiSkin skin = GuiUtility.currentSkin;
            if (skin == null)
                return;
            if (!m_Shown && m_Text != null && skin.font != null)
            {
                m_Shown = true;
                m_Text.font = skin.font;
                m_Label.SetActive(true);
            }
            GuiStyle style = skin.GetStyle("label");
            if (style == null)
                return;
            Rect rect = new Rect { x = kGuiX, y = Screen.height - kGuiFromBottom, width = kGuiWidth, height = kGuiHeight };
            GuiNative.Label(rect, new GuiContent(kGuiLabel), style);
        }
    }
}
