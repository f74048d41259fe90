// Loops of the engine's quaternion slerp and 4 x 4 inverse reached through
// their bindings, beside the same maths written in C#: the benchmark judges
// whether the binding is worth calling.
using System;
using GannetCore;

namespace GannetTests
{
    public static class MathBindingCases
    {
        static Quaternion Start() { Quaternion q; q.x = 0.1f; q.y = 0.2f; q.z = 0.3f; q.w = 0.9273618f; return q; }
        static Quaternion End() { Quaternion q; q.x = -0.5f; q.y = 0.5f; q.z = 0.1f; q.w = 0.6999999f; return q; }
        static Matrix4x4 Sample()
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = 2; m.m11 = 3; m.m22 = 4; m.m33 = 1; m.m03 = 1; m.m13 = 2; m.m23 = 3; m.m01 = 0.5f; m.m10 = 0.25f;
            return m;
        }

        public static float LoopSlerpBinding(int count)
        {
            Quaternion a = Start(), b = End(), r;
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                EngineMath.QuaternionSlerp(ref a, ref b, (i & 255) * (1.0f / 256.0f), out r);
                sum += r.w;
            }
            return sum;
        }

        public static float LoopSlerpManaged(int count)
        {
            Quaternion a = Start(), b = End();
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += Slerp(a, b, (i & 255) * (1.0f / 256.0f)).w;
            return sum;
        }

        public static float LoopInverseBinding(int count)
        {
            Matrix4x4 m = Sample(), r;
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                m.m03 = i & 7;
                EngineMath.MatrixInverse(ref m, out r);
                sum += r.m03;
            }
            return sum;
        }

        public static float LoopInverseManaged(int count)
        {
            Matrix4x4 m = Sample(), r;
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                m.m03 = i & 7;
                Invert(ref m, out r);
                sum += r.m03;
            }
            return sum;
        }

        // The engine's slerp: the shorter arc, a normalised lerp when the ends are close.
        static Quaternion Slerp(Quaternion a, Quaternion b, float t)
        {
            float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
            if (d < 0) { b.x = -b.x; b.y = -b.y; b.z = -b.z; b.w = -b.w; d = -d; }
            Quaternion r;
            if (d < 0.9995f)
            {
                float theta = (float)Math.Acos(d);
                float inverseSine = 1.0f / (float)Math.Sin(theta);
                float s0 = (float)Math.Sin((1 - t) * theta) * inverseSine, s1 = (float)Math.Sin(t * theta) * inverseSine;
                r.x = a.x * s0 + b.x * s1; r.y = a.y * s0 + b.y * s1; r.z = a.z * s0 + b.z * s1; r.w = a.w * s0 + b.w * s1;
                return r;
            }
            r.x = a.x + (b.x - a.x) * t; r.y = a.y + (b.y - a.y) * t; r.z = a.z + (b.z - a.z) * t; r.w = a.w + (b.w - a.w) * t;
            float inverseLength = 1.0f / (float)Math.Sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
            r.x *= inverseLength; r.y *= inverseLength; r.z *= inverseLength; r.w *= inverseLength;
            return r;
        }

        // Gauss-Jordan elimination with partial pivoting, as the engine inverts; zeros and false when singular.
        static readonly float[] s_Rows = new float[32];
        static readonly float[] s_Source = new float[16];
        static bool Invert(ref Matrix4x4 m, out Matrix4x4 result)
        {
            float[] rows = s_Rows;
            float[] source = s_Source;
            source[0] = m.m00; source[1] = m.m10; source[2] = m.m20; source[3] = m.m30;
            source[4] = m.m01; source[5] = m.m11; source[6] = m.m21; source[7] = m.m31;
            source[8] = m.m02; source[9] = m.m12; source[10] = m.m22; source[11] = m.m32;
            source[12] = m.m03; source[13] = m.m13; source[14] = m.m23; source[15] = m.m33;
            for (int i = 0; i < 4; ++i)
                for (int c = 0; c < 4; ++c)
                {
                    rows[i * 8 + c] = source[c * 4 + i];
                    rows[i * 8 + 4 + c] = i == c ? 1 : 0;
                }
            result = new Matrix4x4();
            for (int column = 0; column < 4; ++column)
            {
                int pivot = column;
                for (int r = column + 1; r < 4; ++r)
                    if (Math.Abs(rows[r * 8 + column]) > Math.Abs(rows[pivot * 8 + column]))
                        pivot = r;
                if (rows[pivot * 8 + column] == 0)
                    return false;
                if (pivot != column)
                    for (int c = 0; c < 8; ++c)
                    {
                        float t = rows[pivot * 8 + c]; rows[pivot * 8 + c] = rows[column * 8 + c]; rows[column * 8 + c] = t;
                    }
                float inverse = 1.0f / rows[column * 8 + column];
                for (int c = 0; c < 8; ++c)
                    rows[column * 8 + c] *= inverse;
                for (int r = 0; r < 4; ++r)
                {
                    if (r == column)
                        continue;
                    float f = rows[r * 8 + column];
                    if (f != 0)
                        for (int c = 0; c < 8; ++c)
                            rows[r * 8 + c] -= f * rows[column * 8 + c];
                }
            }
            result.m00 = rows[4]; result.m01 = rows[5]; result.m02 = rows[6]; result.m03 = rows[7];
            result.m10 = rows[12]; result.m11 = rows[13]; result.m12 = rows[14]; result.m13 = rows[15];
            result.m20 = rows[20]; result.m21 = rows[21]; result.m22 = rows[22]; result.m23 = rows[23];
            result.m30 = rows[28]; result.m31 = rows[29]; result.m32 = rows[30]; result.m33 = rows[31];
            return true;
        }
    }
}
