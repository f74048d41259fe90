// Scripts of the vehicle wheel tests: a wheel set up through its records and
// torques, then asked about the ground it stands on.
using System.Globalization;
using GannetCore;

namespace GannetTests
{
    public static class VehicleScenario
    {
        public static string Configure(VehicleWheel wheel)
        {
            var spring = new HingeSpringSettings { stiffness = 30000f, damping = 4000f, targetAngle = 0.5f };
            var forward = new TyreForceCurve { peakSlip = 0.3f, peakValue = 1.25f, tailSlip = 0.9f, tailValue = 0.6f, stiffness = 1.5f };
            wheel.SetSuspensionSpring(ref spring);
            wheel.SetLongitudinalTyreCurve(ref forward);
            wheel.SetSteerAngle(30f);
            wheel.ConfigureSubsteps(5f, 3, 1);
            HingeSpringSettings springBack;
            TyreForceCurve forwardBack;
            wheel.GetSuspensionSpring(out springBack);
            wheel.GetLongitudinalTyreCurve(out forwardBack);
            return string.Format(CultureInfo.InvariantCulture,
                                 "spring={0:F0},{1:F0},{2:F2}\ncurve={3:F2},{4:F2},{5:F2},{6:F2},{7:F2}\nsteer={8:F1}",
                                 springBack.stiffness, springBack.damping, springBack.targetAngle,
                                 forwardBack.peakSlip, forwardBack.peakValue, forwardBack.tailSlip,
                                 forwardBack.tailValue, forwardBack.stiffness, wheel.GetSteerAngle());
        }

        public static string Ground(VehicleWheel wheel)
        {
            WheelHit hit;
            bool found = wheel.GetWheelContact(out hit);
            Vector3 position;
            Quaternion rotation;
            wheel.GetWorldPose(out position, out rotation);
            return string.Format(CultureInfo.InvariantCulture,
                                 "onGround={0}\nfound={1}\nnormal={2:F2}\npoint={3:F2}\nforward={4:F2}\npushed={5}\ncollider={6}\nsprung={7:F0}\nrpm={8:F0}",
                                 wheel.IsOnGround(), found, hit.normal.y, hit.point.y,
                                 hit.forwardDir.x * hit.forwardDir.x + hit.forwardDir.z * hit.forwardDir.z,
                                 hit.force > 0f, hit.collider == null ? "none" : hit.collider.GetType().Name,
                                 wheel.GetSprungMass(), wheel.GetRpm());
        }
    }
}
