// A script of generated materials as game code uses them: inputs set by name,
// the material regenerated and waited for, the changed output read back, the
// descriptions of the inputs listed, and a frozen material that refuses every
// change while its getters still answer.
using System;
using System.Text;
using GannetCore;

namespace GannetTests
{
    public static class GeneratedMaterialScenario
    {
        static string Describe(GeneratedMaterialInputDescription d)
        {
            return d.name + "|" + d.label + "|" + d.group + "|" + d.type + "|" + d.hasRange + "|" +
                   ScenarioText.F(d.minimum) + "|" + ScenarioText.F(d.maximum) + "|" + ScenarioText.F(d.step) + "|" +
                   string.Join(",", d.enumOptions) + "|" + string.Join(",", d.componentLabels);
        }

        static string Pixel(Color32 c) { return c.r + "," + c.g + "," + c.b + "," + c.a; }

        public static string Regenerate(GeneratedMaterial sample, GeneratedMaterial plain)
        {
            var text = new StringBuilder();
            sample.isReadable = true;
            sample.SetFloat("mix", 1.0f);
            sample.SetColor("tint", new Color { r = 0.0f, g = 1.0f, b = 0.0f, a = 1.0f });
            Color tint = sample.GetColor("tint");
            text.Append("mix=" + ScenarioText.F(sample.GetFloat("mix")) + " tint=" + ScenarioText.F(tint.r) + "," +
                        ScenarioText.F(tint.g) + "," + ScenarioText.F(tint.b) + "," + ScenarioText.F(tint.a) + "\n");
            sample.RebuildTexturesImmediately();
            text.Append("processing=" + sample.isProcessing + "\n");

            GeneratedTexture output = sample.GetGeneratedTexture("GeneratedColor");
            Color32[] pixels = output.GetPixels32();
            bool uniform = true;
            foreach (Color32 pixel in pixels)
                uniform &= Pixel(pixel) == Pixel(pixels[0]);
            text.Append("pixels=" + pixels.Length + " first=" + Pixel(pixels[0]) + " uniform=" + uniform + "\n");
            text.Append("owner=" + (output.material == sample) + " textures=" + sample.GetGeneratedTextures().Length +
                        " missing=" + (sample.GetGeneratedTexture("Nothing") == null) + "\n");
            text.Append("raw=" + output.isRawFormat + " alpha=" + output.hasAlpha + " format=" + output.effectiveFormat +
                        " kind=" + output.GetOutputKind() + "\n");
            text.Append("atLoad sample=" + sample.generateAtLoad + " plain=" + plain.generateAtLoad + " behaviour=" +
                        sample.loadingBehavior + " cached=" + sample.HasGeneratedData() + "\n");

            text.Append("sample settings=" + sample.processingSettings);
            sample.processingSettings = 0;
            text.Append(" then=" + sample.processingSettings + "\n");
            text.Append("plain settings=" + plain.processingSettings);
            plain.processingSettings = 1;
            text.Append(" then=" + plain.processingSettings + "\n");

            text.Append("enum=" + plain.GetEnum("pattern"));
            plain.SetEnum("pattern", 1);
            text.Append(" set=" + plain.GetEnum("pattern") + " missing=" + plain.GetEnum("nothing") + "\n");
            Vector4 none = plain.GetVector("nothing");
            text.Append("missing: bool=" + plain.GetBoolean("nothing") + " float=" + ScenarioText.F(plain.GetFloat("nothing")) +
                        " vector=" + ScenarioText.F(none.x + none.y + none.z + none.w) + " texture=" +
                        (plain.GetTexture("nothing") == null) + " has=" + plain.HasInput("nothing") + " visible=" +
                        plain.IsInputVisible("nothing") + "\n");
            foreach (GeneratedMaterialInputDescription description in plain.GetInputDescriptions())
                text.Append("input " + Describe(description) + "\n");
            return text.ToString();
        }

        static readonly string[] Setters = {
            "SetBoolean", "SetFloat", "SetVector", "SetColor", "SetEnum", "SetTexture", "CacheInput", "ClearCache",
            "processingSettings", "animationUpdateRate", "RebuildTextures", "RebuildTexturesImmediately",
            "generateAtLoad", "preset", "isReadable",
        };

        static void Change(GeneratedMaterial m, string setter)
        {
            switch (setter)
            {
            case "SetBoolean": m.SetBoolean("flag", true); break;
            case "SetFloat": m.SetFloat("pattern", 4.0f); break;
            case "SetVector": m.SetVector("size", new Vector4 { x = 1, y = 1 }); break;
            case "SetColor": m.SetColor("size", new Color { r = 1 }); break;
            case "SetEnum": m.SetEnum("pattern", 0); break;
            case "SetTexture": m.SetTexture("picture", null); break;
            case "CacheInput": m.CacheInput("pattern", true); break;
            case "ClearCache": m.ClearCache(); break;
            case "processingSettings": m.processingSettings = 2; break;
            case "animationUpdateRate": m.animationUpdateRate = 10; break;
            case "RebuildTextures": m.RebuildTextures(); break;
            case "RebuildTexturesImmediately": m.RebuildTexturesImmediately(); break;
            case "generateAtLoad": m.generateAtLoad = true; break;
            case "preset": m.preset = m.preset; break;
            default: m.isReadable = true; break;
            }
        }

        // Called while the world runs, with the material baked only.
        public static string Refuse(GeneratedMaterial plain)
        {
            var text = new StringBuilder();
            plain.RebuildTextures();
            text.Append("baked processing=" + plain.isProcessing + "\n");
            plain.FreezeAndReleaseSourceData();
            plain.FreezeAndReleaseSourceData();
            text.Append("frozen=" + plain.isFrozen + " enum=" + plain.GetEnum("pattern") + "\n");
            var passed = new StringBuilder();
            foreach (string setter in Setters)
            {
                string raised = ScenarioText.Raised(() => Change(plain, setter));
                if (raised != "InvalidOperationException")
                    passed.Append(" " + setter + ":" + raised);
            }
            text.Append("not refused:" + passed + "\n");
            try
            {
                plain.SetFloat("pattern", 1.0f);
            }
            catch (InvalidOperationException e)
            {
                text.Append("message=" + e.Message + "\n");
            }
            text.Append("after: enum=" + plain.GetEnum("pattern") + " readable=" + plain.isReadable + "\n");
            return text.ToString();
        }
    }
}
