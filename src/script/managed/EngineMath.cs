// The vector, quaternion, matrix, bounds and scalar operations that managed
// code takes from the engine, so that it gets the engine's own results.
using System;
using System.Runtime.CompilerServices;

namespace GannetCore
{
    public static class EngineMath
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Vector3Slerp(ref Vector3 a, ref Vector3 b, float t, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Vector3SlerpUnclamped(ref Vector3 a, ref Vector3 b, float t, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OrthoNormalize2(ref Vector3 normal, ref Vector3 tangent);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void OrthoNormalize3(ref Vector3 normal, ref Vector3 tangent, ref Vector3 binormal);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Vector3RotateTowards(ref Vector3 current, ref Vector3 target, float maxRadians, float maxMagnitude, out Vector3 ret);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void FromToRotation(ref Vector3 from, ref Vector3 to, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuaternionSlerp(ref Quaternion a, ref Quaternion b, float t, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuaternionSlerpUnclamped(ref Quaternion a, ref Quaternion b, float t, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuaternionLerp(ref Quaternion a, ref Quaternion b, float t, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuaternionLerpUnclamped(ref Quaternion a, ref Quaternion b, float t, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuaternionInverse(ref Quaternion q, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuaternionFromEulerRadians(ref Vector3 euler, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void QuaternionToEulerRadians(ref Quaternion q, out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void LookRotation(ref Vector3 forward, ref Vector3 up, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AngleAxisRadians(float angle, ref Vector3 axis, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void AngleAxis(float degrees, ref Vector3 axis, out Quaternion ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void ToAngleAxisRadians(ref Quaternion q, out Vector3 axis, out float angle);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool MatrixInverse(ref Matrix4x4 m, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool MatrixInvert(ref Matrix4x4 m, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MatrixTranspose(ref Matrix4x4 m, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool MatrixIsIdentity(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float MatrixDeterminant(ref Matrix4x4 m);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MatrixTRS(ref Vector3 position, ref Quaternion rotation, ref Vector3 scale, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MatrixOrtho(float left, float right, float bottom, float top, float zNear, float zFar, out Matrix4x4 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void MatrixPerspective(float fieldOfView, float aspect, float zNear, float zFar, out Matrix4x4 ret);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool BoundsContains(ref Bounds bounds, ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float BoundsSqrDistance(ref Bounds bounds, ref Vector3 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool BoundsIntersectRay(ref Ray ray, ref Bounds bounds, out float distance);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BoundsClosestPoint(ref Bounds bounds, ref Vector3 point, out Vector3 ret);

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern uint ClosestPowerOfTwo(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsPowerOfTwo(uint value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GammaToLinearSpace(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float LinearToGammaSpace(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern ushort FloatToHalf(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float HalfToFloat(ushort value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float PerlinNoise(float x, float y);
    }
}
