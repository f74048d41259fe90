/*
 * Gives the body pose channels their names and finds a channel from the CRC-32 of its name. One
 * table, built on first use and constant afterwards, holds the names in channel order, the hashes
 * in sorted order and an open-addressed index over the sorted hashes. A look-up goes from hash to
 * slot, from slot to sorted pair, and from there to the channel number. The built-in property
 * names have a simpler table of their own, which is read by position only.
 */
#include "animation/pose/BodyChannelNames.h"

#include "animation/pose/HumanoidTables.h"
#include "core/hash/Crc32.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <cstring>

namespace
{
// The fixed parts the names are made of.
constexpr const char* kMotionNames[7] = {"Motion.PX", "Motion.PY", "Motion.PZ", "Motion.RX",
                                         "Motion.RY", "Motion.RZ", "Motion.RW"};
constexpr const char* kRootNames[7] = {"Body.PX", "Body.PY", "Body.PZ", "Body.RX", "Body.RY", "Body.RZ", "Body.RW"};
// The goals' body parts: the feet, then the hands.
constexpr int32_t kGoalBones[4] = {5, 6, 17, 18};
constexpr const char* kTransformSuffixes[7] = {".Goal.PX", ".Goal.PY", ".Goal.PZ", ".Goal.RX",
                                               ".Goal.RY", ".Goal.RZ", ".Goal.RW"};
constexpr const char* kAxisSuffixes[3] = {".Offset.X", ".Offset.Y", ".Offset.Z"};

// Carries the channel number along with the hash, so that sorting does not lose which name a hash
// came from.
struct HashEntry
{
    int32_t index;
    uint32_t hash;
};

bool HashEntryLess(const HashEntry& a, const HashEntry& b)
{
    // Looks at the hash alone; the order of equal hashes is left to the stable sort.
    return a.hash < b.hash;
}

struct ChannelTable
{
    char names[BodyChannelNames::kCount][BodyChannelNames::kNameBytes];
    HashEntry sorted[BodyChannelNames::kCount];

    // Writes row n and moves n on, so the order of the calls decides the channel numbers. n is not
    // checked here: the constructor's loops together must fill exactly kCount rows.
    void Set(int32_t& n, const char* a, const char* b = "", const char* c = "", const char* d = "")
    {
        // Joined and cut to 127 characters.
        std::snprintf(names[n], BodyChannelNames::kNameBytes, "%s%s%s%s", a, b, c, d);
        ++n;
    }

    // The order of the loops is the channel numbering and must not change. Motion takes 0..6, the
    // root 7..13 and the goals 14..41, seven each: the third goal's ".Goal.RX" is 14 + 2 * 7 + 3 =
    // 31. Body values, fingers and translation vectors follow.
    ChannelTable()
    {
        int32_t n = 0;
        for (const char* name : kMotionNames)
            Set(n, name);
        for (const char* name : kRootNames)
            Set(n, name);
        for (int32_t bone : kGoalBones)
            for (const char* suffix : kTransformSuffixes)
                Set(n, GetHumanoidBoneName(bone), suffix);
        for (int32_t v = 0; v < kHumanoidBodyValueCount; ++v)
            Set(n, GetBodyValueName(v));
        for (const char* side : {GetHandSidePrefix(true), GetHandSidePrefix(false)})
            for (int32_t finger = 0; finger < kHumanoidFingerCount; ++finger)
                for (int32_t value = 0; value < kHumanoidFingerValuesPerFinger; ++value)
                {
                    // The dot is joined to the finger's name first, so the full name reads side,
                    // finger, dot, value.
                    char fingerDot[32];
                    std::snprintf(fingerDot, sizeof(fingerDot), "%s.", GetFingerName(finger));
                    Set(n, side, fingerDot, GetFingerValueName(value));
                }
        for (int32_t vector = 0; vector < kHumanoidTranslationVectorCount; ++vector)
            for (const char* suffix : kAxisSuffixes)
                Set(n, GetTranslationVectorName(vector), suffix);
        for (int32_t i = 0; i < BodyChannelNames::kCount; ++i)
            sorted[i] = {i, CRC32OfString(names[i])};
        // Stable, so names with equal hashes stay in channel order and the lowest channel is the
        // one found.
        std::stable_sort(sorted, sorted + BodyChannelNames::kCount, HashEntryLess);
        // The look-up table over the sorted pairs, filled in sorted order, so that
        // of equal hashes the first in that order is met first.
        for (int16_t& slot : slots)
            slot = -1;
        for (int32_t i = 0; i < BodyChannelNames::kCount; ++i)
        {
            // Linear probing: an entry whose home is taken moves to the next free slot, and the
            // mask leads from slot 511 back to 0. Free slots always remain, with 155 entries in
            // 512, so the search ends.
            uint32_t at = Home(sorted[i].hash);
            while (slots[at] >= 0)
                at = (at + 1) & (kSlotCount - 1);
            // Holds the position in sorted, not the channel; the largest is 154, which fits 16
            // bits.
            slots[at] = int16_t(i);
        }
    }

    static constexpr uint32_t kSlotCount = 512;
    // Folds the higher bits into the low nine, so hashes that differ only above them can still get
    // different homes: 0x200 gives 0x200 ^ 1 ^ 0 = 0x201, masked to slot 1. The mask works as a
    // remainder only while kSlotCount is a power of two.
    static uint32_t Home(uint32_t hash) { return (hash ^ (hash >> 9) ^ (hash >> 18)) & (kSlotCount - 1); }
    // Positions in sorted, -1 for an empty slot; never more than a third full.
    int16_t slots[kSlotCount];
};

const ChannelTable& Channels()
{
    // A function-local static: built once, also when two threads ask first.
    static const ChannelTable table;
    return table;
}

// Single names, then groups of related names.
constexpr const char* kBuiltinPropertyNames[BuiltinPropertyHashes::kCount] = {
    "m_IsActive", "m_Enabled", "m_Color", "m_Intensity", "m_Range", "m_SpotAngle", "m_ShadowStrength",
    "m_CookieSize", "m_FieldOfView", "m_NearClip", "m_FarClip", "m_OrthographicSize", "m_Depth", "m_Volume",
    "m_Pitch", "m_Mute", "m_Loop", "m_Priority", "m_PanLevel", "m_Spread", "m_MinDistance", "m_MaxDistance",
    "m_Mass", "m_Drag", "m_AngularDrag", "m_UseGravity", "m_IsKinematic", "m_IsTrigger", "m_Radius",
    "m_Height", "m_Direction", "m_Text", "m_FontSize", "m_LineSpacing", "m_Alpha", "m_Weight",
    "m_SortingOrder", "m_Flip", "m_Sprite", "m_Material", "m_Speed", "m_TimeScale", "m_Time",
    "m_StartDelay", "m_StartLifetime", "m_StartSpeed", "m_StartSize",
    // 4
    "m_Center.x", "m_Center.y", "m_Center.z", "m_Center.w",
    // 5
    "m_Rect.x", "m_Rect.y", "m_Rect.width", "m_Rect.height", "m_Rect.depth",
    // 6
    "m_Bounds.center.x", "m_Bounds.center.y", "m_Bounds.center.z", "m_Bounds.extent.x", "m_Bounds.extent.y",
    "m_Bounds.extent.z",
    // 7
    "m_Pose.t.x", "m_Pose.t.y", "m_Pose.t.z", "m_Pose.q.x", "m_Pose.q.y", "m_Pose.q.z", "m_Pose.q.w",
    // 8
    "m_Corners.0", "m_Corners.1", "m_Corners.2", "m_Corners.3", "m_Corners.4", "m_Corners.5", "m_Corners.6",
    "m_Corners.7",
    // 10
    "m_Colors.0", "m_Colors.1", "m_Colors.2", "m_Colors.3", "m_Colors.4", "m_Colors.5", "m_Colors.6",
    "m_Colors.7", "m_Colors.8", "m_Colors.9",
    // 16
    "m_Matrix.e00", "m_Matrix.e01", "m_Matrix.e02", "m_Matrix.e03", "m_Matrix.e10", "m_Matrix.e11",
    "m_Matrix.e12", "m_Matrix.e13", "m_Matrix.e20", "m_Matrix.e21", "m_Matrix.e22", "m_Matrix.e23",
    "m_Matrix.e30", "m_Matrix.e31", "m_Matrix.e32", "m_Matrix.e33"};

// Hashes in the order of kBuiltinPropertyNames, so one index serves both the name and its hash.
struct PropertyTable
{
    uint32_t hashes[BuiltinPropertyHashes::kCount];
    PropertyTable()
    {
        for (int32_t i = 0; i < BuiltinPropertyHashes::kCount; ++i)
            hashes[i] = CRC32OfString(kBuiltinPropertyNames[i]);
    }
};
} // namespace

namespace BodyChannelNames
{
void Initialize()
{
    // Asking for the table is enough to build it; the reference is not needed.
    Channels();
}

const char* GetName(int32_t index)
{
    return index >= 0 && index < kCount ? Channels().names[index] : nullptr;
}

int32_t FindByHash(uint32_t hash)
{
    // The first of the sorted pairs with the hash, through the open-addressed
    // table over them (the same answer as a scan of the sorted pairs).
    const ChannelTable& table = Channels();
    // Must step exactly as the insertion in the constructor does. Entries are never removed, so an
    // empty slot on the way proves that the hash is absent.
    for (uint32_t at = ChannelTable::Home(hash);; at = (at + 1) & (ChannelTable::kSlotCount - 1))
    {
        const int32_t slot = table.slots[at];
        if (slot < 0)
            return -1;
        // Only hashes are compared, so any string with the same CRC-32 finds this channel.
        if (table.sorted[slot].hash == hash)
            return table.sorted[slot].index;
    }
}
} // namespace BodyChannelNames

namespace BuiltinPropertyHashes
{
uint32_t HashAt(int32_t index)
{
    static const PropertyTable table;
    return index >= 0 && index < kCount ? table.hashes[index] : 0;
}
const char* NameAt(int32_t index)
{
    // Reads the constant array directly and does not cause the hashes to be built.
    return index >= 0 && index < kCount ? kBuiltinPropertyNames[index] : nullptr;
}
} // namespace BuiltinPropertyHashes
