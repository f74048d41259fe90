// Where the engine's authorization prompt puts its buttons, for the player's
// test that clicks them, and the question it asks.
using GannetCore;

namespace GannetTests
{
    public static class AuthorizationPromptScenario
    {
        static string Centre(Rect r)
        {
            return ScenarioText.F(r.x + r.width * 0.5f) + "," + ScenarioText.F(r.y + r.height * 0.5f);
        }

        public static string Buttons(object unused)
        {
            return Centre(AuthorizationPromptComponent.ButtonRect(true)) + "|" +
                   Centre(AuthorizationPromptComponent.ButtonRect(false));
        }

        public static string Questions(object unused)
        {
            return AuthorizationPromptComponent.Question(1) + "\n" + AuthorizationPromptComponent.Question(2) + "\n" +
                   AuthorizationPromptComponent.Question(3);
        }
    }
}
