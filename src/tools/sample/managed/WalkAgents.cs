// The navigation floor's script, on the parent of the agents: it sends each
// "Agent i" to its "Goal i" beyond the wall (asking again each frame until
// the agent is on the navigation mesh) and logs each agent's arrival within
// its stopping distance. At the screenshot frames it logs where each agent
// stands, so that a picture's check can find its body.
using GannetCore;

namespace Sample
{
    public class WalkAgents : ScriptBehaviour
    {
        const int kAgentCount = 3;
        // The agents' stored stopping distance.
        const float kStoppingDistance = 0.5f;
        // The frames whose screenshots the cubes' script takes.
        const int kFirstScreenshotFrame = 30;
        const int kSecondScreenshotFrame = 31;

        NavigationAgent[] m_Agents;
        Transform[] m_Walkers;
        Transform[] m_Goals;
        bool[] m_Sent;
        bool[] m_Arrived;
        int m_ArrivedCount;
        int m_Frame;

        void Begin()
        {
            Transform root = entity.transform;
            m_Agents = new NavigationAgent[kAgentCount];
            m_Walkers = new Transform[kAgentCount];
            m_Goals = new Transform[kAgentCount];
            m_Sent = new bool[kAgentCount];
            m_Arrived = new bool[kAgentCount];
            for (int i = 0; i < kAgentCount; ++i)
            {
                m_Walkers[i] = root.Find("Agent " + i);
                m_Goals[i] = root.Find("Goal " + i);
                if (m_Walkers[i] != null)
                    m_Agents[i] = m_Walkers[i].GetComponent<NavigationAgent>();
                if (m_Agents[i] == null || m_Goals[i] == null)
                    Application.LogText("WalkAgents: agent " + i + " or its goal is missing");
            }
            SendAgents();
        }

        void SendAgents()
        {
            for (int i = 0; i < kAgentCount; ++i)
            {
                if (m_Sent[i] || m_Agents[i] == null || m_Goals[i] == null)
                    continue;
                if (m_Agents[i].SetDestination(m_Goals[i].position))
                {
                    m_Sent[i] = true;
                    Application.LogText("WalkAgents: agent " + i + " heads for its goal");
                }
            }
        }

        static string F(float v)
        {
            return v.ToString("R", System.Globalization.CultureInfo.InvariantCulture);
        }

        // After the frame's movement, as the screenshot shows it.
        void LateTick()
        {
            if (m_Frame != kFirstScreenshotFrame && m_Frame != kSecondScreenshotFrame)
                return;
            for (int i = 0; i < kAgentCount; ++i)
            {
                if (m_Walkers[i] == null)
                    continue;
                Vector3 at = m_Walkers[i].position;
                Application.LogText("WalkAgents: agent " + i + " at frame " + m_Frame + " position " + F(at.x) + " " +
                                    F(at.y) + " " + F(at.z));
            }
        }

        void Tick()
        {
            ++m_Frame;
            SendAgents();
            for (int i = 0; i < kAgentCount; ++i)
            {
                if (!m_Sent[i] || m_Arrived[i])
                    continue;
                Vector3 at = m_Walkers[i].position;
                Vector3 goal = m_Goals[i].position;
                float dx = at.x - goal.x;
                float dz = at.z - goal.z;
                if (dx * dx + dz * dz > kStoppingDistance * kStoppingDistance)
                    continue;
                m_Arrived[i] = true;
                ++m_ArrivedCount;
                Application.LogText("WalkAgents: agent " + i + " arrived at frame " + m_Frame);
                if (m_ArrivedCount == kAgentCount)
                    Application.LogText("WalkAgents: all " + kAgentCount + " agents arrived");
            }
        }
    }
}
