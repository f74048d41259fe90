// Navigation: the agent component, steered by the crowd of the scene's
// navigation mesh.
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public class NavigationAgent : Behaviour
    {
        // Asks the crowd to move the agent to the surface point nearest the
        // position; false when the agent is not on the navigation mesh.
        public bool SetDestination(Vector3 target) { return INTERNAL_CALL_SetDestination(this, ref target); }
        public Vector3 destination { set { INTERNAL_CALL_SetDestination(this, ref value); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool INTERNAL_CALL_SetDestination(NavigationAgent self, ref Vector3 target);
    }
}
