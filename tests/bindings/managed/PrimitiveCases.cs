// A script that creates one entity of each primitive kind and one of a kind
// that does not exist, and reports what it got.
using System;
using System.Collections.Generic;
using GannetCore;

namespace GannetTests
{
    public static class PrimitiveScenario
    {
        public static string Create()
        {
            var lines = new List<string>();
            for (int kind = 0; kind < 6; ++kind)
            {
                Entity entity = Entity.CreatePrimitive((PrimitiveType)kind);
                lines.Add(entity.name + (entity.transform != null ? " with its transform" : " without a transform"));
            }
            try
            {
                Entity.CreatePrimitive((PrimitiveType)6);
                lines.Add("kind 6 made");
            }
            catch (ArgumentException)
            {
                lines.Add("kind 6 refused");
            }
            return string.Join(";", lines.ToArray());
        }
    }
}
