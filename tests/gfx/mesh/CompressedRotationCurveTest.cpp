/*
 * Rotation curves are packed into a CompressedRotationCurve, unpacked again and compared with
 * their source keys, in some tests after a trip through the transfer stream. Key and Curve build
 * the source, Compress fills the record's packed times, values and slopes, and Decompress rebuilds
 * a curve from them. Since packing loses precision, values and finite slopes are compared within a
 * tolerance, while counts, wrap modes and step markers must match exactly. Damaged records must
 * fail with a single log entry, identified by its line constant, and leave no keys behind.
 */
#include "RecordTransferSupport.h"
#include "support/LogCapture.h"

#include "gfx/mesh/CompressedRotationCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

QuaternionKeyframe Key(float time, Quaternion value, Quaternion in, Quaternion out)
{
    QuaternionKeyframe key;
    key.time = time;
    key.value = value;
    key.inSlope = in;
    key.outSlope = out;
    return key;
}

// The pre and post wrap modes differ on purpose in value, 2 and 4, so a record that swapped them
// would be noticed. The first test expects them back as Repeat and PingPong, along with the path.
NamedQuaternionCurve Curve(const std::vector<QuaternionKeyframe>& keys)
{
    NamedQuaternionCurve named;
    named.path = "Root/Arm";
    named.curve.SetKeys(keys.data(), uint32_t(keys.size()));
    named.curve.SetPreWrapMode(2);
    named.curve.SetPostWrapMode(4);
    return named;
}

TEST(CompressedRotationCurve, KeyTimesAreQuantisedDeltas)
{
    const Quaternion id(0, 0, 0, 1), zero(0, 0, 0, 0);
    CompressedRotationCurve record;
    record.Compress(Curve({Key(0, id, zero, zero), Key(1, id, zero, zero)}));
    std::vector<uint32_t> deltas(2);
    record.times.UnpackUInt32(deltas.data());
    // Each entry is the distance from the previous key in units of the time scale. The first key
    // lies at 0, so its entry is 0; the second is one second later, so its entry is the scale cut
    // to a whole number.
    EXPECT_EQ(deltas, (std::vector<uint32_t>{0, uint32_t(kRotationCurveTimeScale)}));
    NamedQuaternionCurve out;
    ASSERT_TRUE(record.Decompress(out));
    EXPECT_EQ(out.curve.GetKey(0).time, 0.0f);
    // The expected time repeats the integer cut and the division, which is why an exact comparison
    // is possible here.
    EXPECT_EQ(out.curve.GetKey(1).time, float(uint32_t(kRotationCurveTimeScale)) / kRotationCurveTimeScale);
    EXPECT_STREQ(out.path.c_str(), "Root/Arm");
    EXPECT_EQ(out.curve.GetStoredPreWrapMode(), int32_t(CurveWrapMode::Repeat));
    EXPECT_EQ(out.curve.GetStoredPostWrapMode(), int32_t(CurveWrapMode::PingPong));

    // A curve that starts before 0 comes back starting at 0.
    record.Compress(Curve({Key(-2, id, zero, zero)}));
    // The same output is reused while it still holds two keys, so the count of one below also
    // shows that decoding replaces the old keys instead of adding to them.
    ASSERT_TRUE(record.Decompress(out));
    ASSERT_EQ(out.curve.GetKeyCount(), 1u);
    EXPECT_EQ(out.curve.GetKey(0).time, 0.0f);
}

TEST(CompressedRotationCurve, OutSlopesAreStoredOnlyWhenTheyDiffer)
{
    // Both rotations have unit length (0.36 + 0.64 = 1). The negative w of b matters: the
    // components are compared one by one below, so the equivalent rotation with all signs flipped
    // would not pass.
    const Quaternion a(0, 0.6f, 0, 0.8f), b(0.6f, 0, 0, -0.8f);
    const Quaternion s1(0.5f, -0.5f, 0.25f, 0), s2(-1, 1, 0, 0.5f);
    for (const bool differ : {false, true})
    {
        CompressedRotationCurve record;
        record.Compress(Curve({Key(0, a, s1, s1), Key(0.5f, b, s2, differ ? s1 : s2)}));
        // Two keys of four components give 8 in-slopes. One differing out-slope is enough to store
        // the out-slopes of both keys, which makes 16; key 0 has equal slopes in either round.
        EXPECT_EQ(record.slopes.itemCount, differ ? 16u : 8u);
        EXPECT_EQ(record.slopes.bitSize, kRotationCurveSlopeBits);

        // Through every stored form.
        const std::vector<uint8_t> stored = WriteWith([&](auto& w) { record.Transfer(w, "m_Curve"); });
        CompressedRotationCurve read;
        const auto tree = BuildRecordLayout([&](auto& l) { read.Transfer(l, "m_Curve"); });
        ReadByLayout(*tree, stored, [&](auto& r) { read.Transfer(r, "m_Curve"); });
        NamedQuaternionCurve out;
        ASSERT_TRUE(read.Decompress(out));
        ASSERT_EQ(out.curve.GetKeyCount(), 2u);
        // The slopes run from -1 to 1, and one part in 63 of that range is about 0.032. The
        // tolerance of 3/63, about 0.048, leaves some room above that.
        const float step = 3.0f / 63;
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(out.curve.GetKey(0).value[c], a[c], 0.01f);
            EXPECT_NEAR(out.curve.GetKey(1).value[c], b[c], 0.01f);
            EXPECT_NEAR(out.curve.GetKey(0).inSlope[c], s1[c], step);
            EXPECT_NEAR(out.curve.GetKey(1).inSlope[c], s2[c], step);
            EXPECT_NEAR(out.curve.GetKey(1).outSlope[c], (differ ? s1 : s2)[c], step);
        }
        if (!differ)
        {
            // Without stored out-slopes both sides are decoded from the same packed number, so
            // they must be equal to the bit, not merely close.
            EXPECT_EQ(out.curve.GetKey(1).outSlope[0], out.curve.GetKey(1).inSlope[0]);
        }
    }
}

// Stepped keys hold the marker (+infinity) in their slopes: it packs to the
// top code of an infinite range and comes back as the marker, the finite slopes
// of such a curve as the smallest of them, and the decoded curve packs to the
// same bytes.
TEST(CompressedRotationCurve, StepMarkersInTheSlopesComeBackAsMarkers)
{
    const float m = INFINITY;
    const Quaternion a(0, 0.6f, 0, 0.8f), b(0.6f, 0, 0, -0.8f), marker(m, m, m, m);
    const Quaternion s1(0.5f, -0.5f, 0.25f, 0), s2(-1, 1, 0, 0.5f);
    struct Case
    {
        const char* what;
        std::vector<QuaternionKeyframe> keys;
        // The value that finite slopes decode to: the smallest finite component in the case. With
        // s1 and s2 that is -1, with s1 and zeros it is -0.5. When every slope is a marker this
        // field is not compared with anything.
        float finite;
    } cases[] = {
        {"every slope stepped", {Key(0, a, marker, marker), Key(1, b, marker, marker)}, 0},
        {"one stepped out-slope", {Key(0, a, s1, marker), Key(1, b, s2, s2)}, -1.0f},
        {"one stepped component", {Key(0, a, s1, Quaternion(0, m, 0, 0)), Key(1, b, s1, s1)}, -0.5f},
    };
    for (const Case& c : cases)
    {
        CompressedRotationCurve record;
        record.Compress(Curve(c.keys));
        // One infinite slope is enough to make the whole range infinite, and the case without a
        // finite slope must give the same result.
        EXPECT_EQ(record.slopes.range, INFINITY) << c.what;
        const std::vector<uint8_t> stored = WriteWith([&](auto& w) { record.Transfer(w, "m_Curve"); });
        // The same bytes are read twice, first directly and then by way of a layout tree. Both
        // ways must accept the infinite range without logging.
        for (int reader = 0; reader < 2; ++reader)
        {
            LogCapture log;
            CompressedRotationCurve read;
            if (reader == 0)
                ReadWith(stored, [&](auto& r) { read.Transfer(r, "m_Curve"); });
            else
            {
                const auto tree = BuildRecordLayout([&](auto& l) { read.Transfer(l, "m_Curve"); });
                ReadByLayout(*tree, stored, [&](auto& r) { read.Transfer(r, "m_Curve"); });
            }
            EXPECT_TRUE(LogCapture::Records().empty()) << c.what;
            NamedQuaternionCurve out;
            ASSERT_TRUE(read.Decompress(out)) << c.what;
            ASSERT_EQ(out.curve.GetKeyCount(), 2u) << c.what;
            for (uint32_t k = 0; k < 2; ++k)
                for (int i = 0; i < 4; ++i)
                {
                    const QuaternionKeyframe& key = out.curve.GetKey(k);
                    const QuaternionKeyframe& was = c.keys[k];
                    // Finite slopes lose their differences here: in the second case the 0.5, -0.5,
                    // 0.25 and 0 of s1 all come back as -1. The marker survives in exactly the
                    // components that held it.
                    EXPECT_EQ(key.inSlope[i], was.inSlope[i] == m ? m : c.finite) << c.what << k << i;
                    EXPECT_EQ(key.outSlope[i], was.outSlope[i] == m ? m : c.finite) << c.what << k << i;
                }
            CompressedRotationCurve again;
            again.Compress(out);
            // Packing is stable after the first loss. The collapsed slopes keep the same minimum
            // and the markers keep the top code, so a second round trip changes nothing.
            EXPECT_EQ(WriteWith([&](auto& w) { again.Transfer(w, "m_Curve"); }), stored) << c.what;
        }
    }

    // A slope of minus infinity has no start to decode from: refused as before.
    CompressedRotationCurve record;
    // Here the minimum itself is infinite. Compressing and writing still go through; it is the
    // read that drops the slopes, leaving zero items and one log entry.
    record.Compress(Curve({Key(0, a, Quaternion(-m, 0, 0, 0), s1), Key(1, b, s1, s1)}));
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { record.Transfer(w, "m_Curve"); });
    LogCapture log;
    CompressedRotationCurve read;
    ReadWith(stored, [&](auto& r) { read.Transfer(r, "m_Curve"); });
    EXPECT_EQ(read.slopes.itemCount, 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kPackedFloatArrayBadLine);
}

TEST(CompressedRotationCurve, DecodingEmptiesTheCaches)
{
    const Quaternion id(0, 0, 0, 1), zero(0, 0, 0, 0);
    CompressedRotationCurve record;
    record.Compress(Curve({Key(0, id, zero, zero), Key(1, id, zero, zero)}));
    NamedQuaternionCurve out = Curve({Key(0, id, zero, zero), Key(2, id, zero, zero)});
    Quaternion value;
    // This evaluation has to come before decoding, because it makes the curve cache the segment
    // from 0 to 2 that decoding must then discard.
    out.curve.EvaluateClamped(0.5f, nullptr, value);
    ASSERT_TRUE(record.Decompress(out));
    // The cache of the old keys would answer for 1.5; the new keys end at 1.
    out.curve.EvaluateClamped(1.5f, nullptr, value);
    EXPECT_NEAR(value.w, 1.0f, 0.01f);
    EXPECT_EQ(out.curve.GetRange().last, 1.0f);
}

// Values or slopes that do not match the key count leave the curve empty.
TEST(CompressedRotationCurve, CountsThatDisagreeLeaveTheCurveEmpty)
{
    const Quaternion id(0, 0, 0, 1), zero(0, 0, 0, 0);
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // spoils a record that was packed correctly just before.
        void (*damage)(CompressedRotationCurve&);
    };
    const Case cases[] = {
        {"one value short", [](CompressedRotationCurve& r) { r.values.itemCount = 1; }},
        {"slopes of 5n", [](CompressedRotationCurve& r)
         {
             // Two keys allow 8 slopes, or 16 with out-slopes. Ten is five per key and fits
             // neither, although the array itself is packed consistently.
             std::vector<float> s(10, 0.5f);
             r.slopes.Pack(s.data(), 1, 4, 10, 6, false);
         }},
    };
    for (const Case& c : cases)
    {
        CompressedRotationCurve record;
        record.Compress(Curve({Key(0, id, zero, zero), Key(1, id, zero, zero)}));
        c.damage(record);
        // The output starts with a key of its own, so a count of zero proves that a failed decode
        // clears the curve instead of leaving it untouched.
        NamedQuaternionCurve out = Curve({Key(3, id, zero, zero)});
        LogCapture log;
        EXPECT_FALSE(record.Decompress(out)) << c.what;
        EXPECT_EQ(out.curve.GetKeyCount(), 0u) << c.what;
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kCompressedRotationCurveBadLine);
    }
}

} // namespace
