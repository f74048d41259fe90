// A script that throws every frame: the bad-data run of the sample scene
// shows that the engine logs it and the run goes on to its end.
using GannetCore;

namespace Sample
{
    public class ThrowFromTick : ScriptBehaviour
    {
        void Tick()
        {
            throw new System.InvalidOperationException("ThrowFromTick: thrown on purpose");
        }
    }
}
