// The overlay canvas's script: it gives the canvas's image element a square
// mesh in a copy of the particles' vertex-colour material (its texture taken
// at the soft disc's full middle), tinted by the
// element's colour, and lays the word "Canvas" out for its text element in
// the GUI skin's font (taken in the first GUI call), each frame, so that the
// glyphs' places in the font texture stay current.
using GannetCore;

namespace Sample
{
    public class FillCanvas : ScriptBehaviour
    {
        const string kText = "Canvas";
        const int kLowerRightAnchor = 8;

        CanvasElementRenderer m_Text;
        Vector2 m_TextSize;
        Font m_Font;
        Material m_FontMaterial;
        Texture m_FontTexture;
        TextGenerator m_Generator;
        Mesh m_TextMesh;

        static Vector3 V(float x, float y)
        {
            Vector3 v;
            v.x = x;
            v.y = y;
            v.z = 0.0f;
            return v;
        }

        CanvasElementRenderer Element(string name)
        {
            Transform child = entity.transform.Find(name);
            CanvasElementRenderer element = child != null ? child.entity.GetComponent<CanvasElementRenderer>() : null;
            if (element == null)
                Application.LogText("FillCanvas: the element " + name + " is missing");
            return element;
        }

        void Begin()
        {
            CanvasElementRenderer image = Element("CanvasImage");
            m_Text = Element("CanvasText");
            Entity particles = Entity.Find("Particles");
            Renderer renderer = particles != null ? particles.GetComponent<Renderer>() : null;
            Material material = renderer != null ? renderer.material : null;
            if (image != null && material != null)
            {
                Rect r = ((AnchoredTransform)image.entity.transform).rect;
                Mesh quad = new Mesh();
                quad.vertices = new Vector3[] { V(r.x, r.y), V(r.x + r.width, r.y), V(r.x, r.y + r.height),
                                                V(r.x + r.width, r.y + r.height) };
                quad.triangles = new int[] { 0, 1, 2, 2, 1, 3 };
                // The particles' soft disc at its full middle: a filled square.
                Vector2 middle;
                middle.x = middle.y = 0.5f;
                quad.uv = new Vector2[] { middle, middle, middle, middle };
                image.SetMesh(quad);
                image.materialCount = 1;
                image.SetMaterial(material, 0);
                Color cyan;
                cyan.r = 40 / 255.0f;
                cyan.g = 210 / 255.0f;
                cyan.b = 220 / 255.0f;
                cyan.a = 1.0f;
                image.SetColor(cyan);
            }
            else if (material == null)
                Application.LogText("FillCanvas: the particles' material is missing");
            if (m_Text == null)
                return;
            Rect textRect = ((AnchoredTransform)m_Text.entity.transform).rect;
            m_TextSize.x = textRect.width;
            m_TextSize.y = textRect.height;
            m_Generator = new TextGenerator();
            m_TextMesh = new Mesh();
        }

        void Gui()
        {
            GuiSkin skin = GuiUtility.currentSkin;
            if (m_Font != null || m_Text == null || skin == null || skin.font == null)
                return;
            m_Font = skin.font;
            m_FontMaterial = m_Font.material;
            m_FontTexture = m_FontMaterial != null ? m_FontMaterial.GetTexture(Shader.PropertyToID("_MainTex")) : null;
            if (m_FontMaterial == null)
            {
                Application.LogText("FillCanvas: the GUI skin's font has no material");
                m_Text = null;
                return;
            }
            m_Text.materialCount = 1;
            m_Text.SetMaterial(m_FontMaterial, 0);
        }

        void LateTick()
        {
            if (m_Text == null || m_FontMaterial == null)
                return;
            Color white;
            white.r = white.g = white.b = white.a = 1.0f;
            Vector2 pivot;
            pivot.x = 1.0f;
            pivot.y = 0.0f;
            if (!m_Generator.Populate(kText, m_Font, white, 0, kLowerRightAnchor, m_TextSize, pivot))
                return;
            UIVertex[] glyphs = m_Generator.GetVerticesArray();
            int count = glyphs.Length - glyphs.Length % 4;
            Vector3[] positions = new Vector3[count];
            Color32[] colors = new Color32[count];
            Vector2[] uvs = new Vector2[count];
            int[] triangles = new int[count / 4 * 6];
            for (int i = 0; i < count; ++i)
            {
                positions[i] = glyphs[i].position;
                colors[i] = glyphs[i].color;
                uvs[i] = glyphs[i].uv0;
            }
            for (int q = 0; q < count / 4; ++q)
            {
                int b = q * 4;
                triangles[q * 6] = b;
                triangles[q * 6 + 1] = b + 1;
                triangles[q * 6 + 2] = b + 2;
                triangles[q * 6 + 3] = b + 2;
                triangles[q * 6 + 4] = b + 3;
                triangles[q * 6 + 5] = b;
            }
            m_TextMesh.Clear(false);
            m_TextMesh.vertices = positions;
            m_TextMesh.colors32 = colors;
            m_TextMesh.uv = uvs;
            m_TextMesh.triangles = triangles;
            m_Text.SetMesh(m_TextMesh);
            m_Text.SetTexture(m_FontTexture);
        }

        void Destroyed()
        {
            if (m_Generator != null)
                m_Generator.Dispose();
        }
    }
}
