#include "animation/pose/RigDataImage.h"

#include "files/MemoryWriter.h"

#include <cstring>

namespace
{

// One walk serves both the measuring and the writing: without a writer it
// only advances the position.
class ImageBuilder
{
public:
    explicit ImageBuilder(MemoryWriter* writer) : m_Writer(writer), m_Start(writer ? writer->GetPosition() : 0) {}

    uint32_t Size() const { return m_Size; }
    bool Failed() const { return m_Failed; }

    // Copies a record at the next position of its alignment; its offset from the image's start.
    uint32_t Place(const void* source, uint32_t size, uint32_t alignment)
    {
        const uint32_t mask = alignment - 1;
        const uint32_t at = (m_Size + mask) & ~mask;
        if (m_Writer && !m_Failed)
        {
            if (!m_Writer->Write(nullptr, at - m_Size) || !m_Writer->Write(source, size))
                m_Failed = true;
        }
        m_Size = at + size;
        return at;
    }

    template <class T> T* At(uint32_t offset) const
    {
        return reinterpret_cast<T*>(m_Writer->GetData() + m_Start + offset);
    }

    // Points the link that lies at fieldOffset in the image at targetOffset.
    void Link(uint32_t fieldOffset, uint32_t targetOffset)
    {
        if (!m_Writer || m_Failed)
            return;
        int32_t distance = int32_t(int64_t(targetOffset) - int64_t(fieldOffset));
        std::memcpy(m_Writer->GetData() + m_Start + fieldOffset, &distance, sizeof(distance));
    }

    // A linked record, or an array of count records: placed, linked, and its
    // own links followed by inner (offset of the copy, source).
    template <class T, class Inner>
    void Follow(uint32_t recordOffset, const void* record, const RelativePointer<T>& link, uint32_t count,
                Inner&& inner)
    {
        const uint32_t fieldOffset =
            recordOffset + uint32_t(reinterpret_cast<const char*>(&link) - static_cast<const char*>(record));
        const T* target = link.Get();
        if (!target || count == 0)
        {
            // The copied word would point at the source's neighbourhood.
            Link(fieldOffset, fieldOffset);
            return;
        }
        const uint32_t alignment = alignof(T) >= 16 ? 16 : 4;
        const uint32_t at = Place(target, uint32_t(sizeof(T) * count), alignment);
        Link(fieldOffset, at);
        for (uint32_t i = 0; i < count; ++i)
            inner(at + uint32_t(sizeof(T)) * i, target[i]);
    }
    template <class T>
    void FollowPlain(uint32_t recordOffset, const void* record, const RelativePointer<T>& link, uint32_t count)
    {
        Follow(recordOffset, record, link, count, [](uint32_t, const T&) {});
    }

private:
    MemoryWriter* m_Writer;
    uint32_t m_Start;
    uint32_t m_Size = 0;
    bool m_Failed = false;
};

void BuildSkeleton(ImageBuilder& b, uint32_t at, const Skeleton& s)
{
    b.FollowPlain(at, &s, s.nodes, s.nodeCount);
    b.FollowPlain(at, &s, s.ids, s.nodeCount);
    b.FollowPlain(at, &s, s.axes, s.axesCount);
}

void BuildPose(ImageBuilder& b, uint32_t at, const SkeletonPose& p)
{
    b.FollowPlain(at, &p, p.transforms.data, p.transforms.count);
}

void BuildHumanoid(ImageBuilder& b, uint32_t at, const HumanoidDescription& h)
{
    b.Follow(at, &h, h.skeleton, 1, [&b](uint32_t o, const Skeleton& s) { BuildSkeleton(b, o, s); });
    b.Follow(at, &h, h.defaultPose, 1, [&b](uint32_t o, const SkeletonPose& p) { BuildPose(b, o, p); });
    b.FollowPlain(at, &h, h.firstHand, uint32_t(kHumanoidHandBoneCount));
    b.FollowPlain(at, &h, h.secondHand, uint32_t(kHumanoidHandBoneCount));
    b.FollowPlain(at, &h, h.transformRecords.data, h.transformRecords.count);
    b.FollowPlain(at, &h, h.boneRecords.data, h.boneRecords.count);
}

void BuildRig(ImageBuilder& b, const RigDescription& rig)
{
    const uint32_t at = b.Place(&rig, uint32_t(sizeof(RigDescription)), 16);
    const auto skeleton = [&b](uint32_t o, const Skeleton& s) { BuildSkeleton(b, o, s); };
    const auto pose = [&b](uint32_t o, const SkeletonPose& p) { BuildPose(b, o, p); };
    b.Follow(at, &rig, rig.skeleton, 1, skeleton);
    b.Follow(at, &rig, rig.defaultPose, 1, pose);
    b.Follow(at, &rig, rig.secondPose, 1, pose);
    b.FollowPlain(at, &rig, rig.transformIds.data, rig.transformIds.count);
    b.Follow(at, &rig, rig.humanoid, 1, [&b](uint32_t o, const HumanoidDescription& h) { BuildHumanoid(b, o, h); });
    b.FollowPlain(at, &rig, rig.humanoidToRig.data, rig.humanoidToRig.count);
    b.FollowPlain(at, &rig, rig.rigToHumanoid.data, rig.rigToHumanoid.count);
    b.Follow(at, &rig, rig.rootSkeleton, 1, skeleton);
    b.Follow(at, &rig, rig.rootDefaultPose, 1, pose);
    b.FollowPlain(at, &rig, rig.rootToRig.data, rig.rootToRig.count);
}

} // namespace

uint32_t MeasureRigData(const RigDescription& rig)
{
    ImageBuilder builder(nullptr);
    BuildRig(builder, rig);
    return builder.Size();
}

bool WriteRigDataImage(const RigDescription& rig, MemoryWriter& writer)
{
    // Links are patched in the buffer after their targets were written, so it must not move meanwhile.
    if ((writer.GetPosition() & 15u) != 0 || !writer.Reserve(writer.GetPosition() + MeasureRigData(rig)))
        return false;
    ImageBuilder builder(&writer);
    BuildRig(builder, rig);
    return !builder.Failed();
}

void MapNodesById(const Skeleton& from, const Skeleton& to, int32_t* out)
{
    for (uint32_t i = 0; i < from.nodeCount; ++i)
        out[i] = Skeleton::FindNode(to, from.ids[i]);
}
