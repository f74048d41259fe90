/*
 * Sorts one object's candidate lights, best first, into a main light, per-pixel lights and
 * per-vertex lights, and writes the result as a header followed by light pointers at the end of a
 * shared byte buffer. Lights that find no place are folded into the header's ambient harmonics or
 * dropped, depending on the flags. The light that fills the last per-pixel place can be split
 * between two places according to how close its neighbours score. A list can grow only while it is
 * the last one in the buffer, and growing may move the memory, so header references are fetched
 * again after an insertion.
 */
#include "gfx/lights/ObjectLightList.h"

#include "gfx/lighting/LightSettings.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/lights/LightCulling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace
{

using LightPointer = const ActiveLight*;

// The list being built, addressed by its offset: the buffer may move while it grows.
class ListWriter
{
public:
    // Starts a list at the buffer's current end. The ambient term is left unset here; both paths
    // of BuildObjectLightList fill it before anything is added to it.
    ListWriter(LightListBuffer& buffer) : m_Buffer(buffer), m_Start(buffer.size())
    {
        Grow(sizeof(ObjectLightList));
        ObjectLightList& list = Header();
        list.mainLight = nullptr;
        list.perPixelLightCount = 0;
        list.perVertexLightCount = 0;
        list.pixelFade = 1.0f;
        list.vertexFade = 1.0f;
        list.mainLightFactor = 1.0f;
    }

    // The reference holds only until the next Insert or Append, which may reallocate the buffer.
    ObjectLightList& Header() { return *reinterpret_cast<ObjectLightList*>(m_Buffer.data() + m_Start); }
    LightPointer* Pointers() { return reinterpret_cast<LightPointer*>(m_Buffer.data() + m_Start + sizeof(ObjectLightList)); }
    // The count is derived from the buffer's end, so it is right only while no other list has been
    // started behind this one.
    int32_t PointerCount() const
    {
        return int32_t((m_Buffer.size() - m_Start - sizeof(ObjectLightList)) / sizeof(LightPointer));
    }

    // Puts the pointer at place, moving the ones from there up.
    void Insert(int32_t place, LightPointer light)
    {
        const int32_t count = PointerCount();
        Grow(sizeof(LightPointer));
        LightPointer* pointers = Pointers();
        // The ranges overlap, hence memmove. The pointers are taken after Grow because the block
        // may have moved.
        std::memmove(pointers + place + 1, pointers + place, size_t(count - place) * sizeof(LightPointer));
        pointers[place] = light;
    }
    void Append(LightPointer light) { Insert(PointerCount(), light); }
    void DropLast() { m_Buffer.ResizeUninitialized(m_Buffer.size() - uint32_t(sizeof(LightPointer))); }

private:
    void Grow(uint32_t bytes)
    {
        const uint32_t needed = m_Buffer.size() + bytes;
        // Reserving at least double the old capacity keeps one-pointer insertions from
        // reallocating each time: at capacity 1000 a need of 1008 reserves 2000.
        if (m_Buffer.capacity() < needed)
            m_Buffer.Reserve(std::max(needed, m_Buffer.capacity() * 2));
        m_Buffer.ResizeUninitialized(needed);
    }

    LightListBuffer& m_Buffer;
    uint32_t m_Start;
};

inline bool IsDirectional(const ActiveLight& light)
{
    return light.type == kLightDirectional;
}

// Whether candidate i fades: not the first or last, and its neighbours' scores
// closer than the important bias; f = (s[i] - s[i+1]) / (s[i-1] - s[i+1]).
bool FadeAt(const LightCandidate* candidates, int32_t count, int32_t i, float& f)
{
    // Also turns away an index of -1, which the caller passes when no light filled the last
    // per-pixel place. On a false return f keeps the caller's value.
    if (!(i > 0 && i < count - 1))
        return false;
    const float spread = candidates[i - 1].score - candidates[i + 1].score;
    if (!(spread < GetLightRenderModeScoreBias(1)))
        return false;
    // Scores 3, 2, 1 give (2 - 1) / (3 - 1), about 0.5. A light level with the next one gives 0,
    // and one level with the previous one gives nearly 1.
    f = std::clamp((candidates[i].score - candidates[i + 1].score) / (spread + kLightFadeEpsilon), 0.0f, 1.0f);
    return true;
}

// 1 / sqrt(x) from the estimate and one Newton step.
inline float ReciprocalSqrt(float x)
{
    // The estimate for zero is infinite and would turn into NaN in the Newton step; AddLightToSH
    // keeps squared lengths below kLightDirectionEpsilon away from here.
    const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return std::min(estimate * (1.5f - 0.5f * x * estimate * estimate), 1.0f / kLightDirectionEpsilon);
}

} // namespace

// An unknown mode gets no bias. Mode 1 serves twice: as the score bonus of important lights and as
// the widest gap FadeAt accepts.
float GetLightRenderModeScoreBias(int32_t mode)
{
    return mode >= 0 && mode < 3 ? kLightRenderModeScoreBias[mode] : 0.0f;
}

Vector4 AttenuatedLightColour(const ActiveLight& light, const AABB& bounds)
{
    const Color& c = light.settings->linearColor;
    const Vector4 colour(c.r, c.g, c.b, c.a);
    if (IsDirectional(light))
        return colour;
    const float extSq = bounds.m_Extent.SqrMagnitude();
    const float distSq = (bounds.m_Center - light.position).SqrMagnitude();
    const float range = light.settings->GetRange();
    const float rangeSq = range * range;
    // Taking the larger of the distance and the object's own extent keeps a light inside a big
    // object from counting at full strength for all of it.
    float a = 1.0f / (std::max(distSq, extSq) * kAttenuationScale / rangeSq + 1.0f);
    // A light smaller than the object reaches only part of it.
    if (rangeSq < extSq)
        a *= rangeSq / extSq;
    return Vector4(colour.x * a, colour.y * a, colour.z * a, colour.w * a);
}

// Both branches make a direction that points from the object towards the light, which is why a
// directional light's third pose axis is negated.
void AddLightToSH(const AABB& bounds, const ActiveLight& light, SphericalHarmonics9& sh, float weight)
{
    Vector3 direction;
    if (IsDirectional(light))
    {
        const float* pose = light.settings->worldPose.m_Data;
        direction = Vector3(-pose[8], -pose[9], -pose[10]);
    }
    else
    {
        const Vector3 toLight = light.position - bounds.m_Center;
        const float lengthSq = toLight.SqrMagnitude();
        // The epsilon is compared with the squared length, so the direction becomes zero when the
        // light is closer than about 1e-6 units to the centre.
        direction = lengthSq < kLightDirectionEpsilon ? Vector3(0.0f, 0.0f, 0.0f) : toLight * ReciprocalSqrt(lengthSq);
    }
    const Vector4 c = AttenuatedLightColour(light, bounds);
    sh.AddDirectionalLight(direction, Color(c.x * weight, c.y * weight, c.z * weight, c.w * weight));
}

void BuildObjectLightList(LightListBuffer& buffer, const LightCandidate* candidates, int32_t count,
                          const ActiveLightTable& lights, const LightListObject& object, bool filterFlag,
                          const LightListSettings& settings)
{
    const uint32_t flags = settings.flags;
    const uint32_t layerBit = 1u << (uint32_t(object.layer) & 31u);
    const ActiveLight* entries = lights.entries.data();

    DynamicArray<LightCandidate> filtered(kLightListTemporaryCategory);
    // The filtered copy is declared at function scope because candidates points into it to the
    // end. The fades below then compare neighbours in the filtered order.
    if (!(flags & kLightListVertexLit) && filterFlag)
    {
        filtered.Reserve(uint32_t(std::max(count, 0)));
        for (int32_t i = 0; i < count; ++i)
        {
            if (entries[candidates[i].lightIndex].skipInFilteredLists == 0)
                filtered.PushBack(candidates[i]);
        }
        candidates = filtered.data();
        count = int32_t(filtered.size());
    }

    ListWriter writer(buffer);
    if (flags & kLightListVertexLit)
    {
        // The vertex-lit path takes the best eight candidates as they come, with no main light and
        // with the fades left at 1.
        const int32_t n = std::min(count, kMaxVertexLitLights);
        writer.Header().ambient.SetZero();
        for (int32_t i = 0; i < n; ++i)
            writer.Append(&entries[candidates[i].lightIndex]);
        writer.Header().perVertexLightCount = n;
    }
    else
    {
        const ActiveLight* main = nullptr;
        // The table's first entry becomes the main light without being a candidate, provided it
        // lights the object's layer and has no cookie.
        if (lights.hasMainLight && lights.entries.size() > 0 && (entries[0].cullingMask & layerBit) &&
            !entries[0].hasCookie)
            main = &entries[0];
        // With probe ambient the term starts at zero, since the probe samples are added at the
        // very end.
        if (flags & kLightListProbeAmbient)
            writer.Header().ambient.SetZero();
        else
            writer.Header().ambient = settings.snapshot.ambient;
        // Only the walk over candidates is emptied; a main light taken from the table stays.
        if (flags & kLightListNoAdditionalLights)
            count = 0;

        const int32_t limit = settings.pixelLightLimit;
        int32_t pixelCount = 0;
        int32_t vertexCount = 0;
        int32_t fadeIndex = -1;
        for (int32_t i = 0; i < count; ++i)
        {
            const ActiveLight& entry = entries[candidates[i].lightIndex];
            const int32_t mode = entry.renderMode;
            // On a lightmapped object such a light is neither passed over as the main light nor
            // chosen as one, but goes on to the per-pixel test.
            const bool unbakedOnLightmapped = (flags & kLightListLightmapped) && entry.bakeState == 0;
            if (main && candidates[i].lightIndex == 0 && !unbakedOnLightmapped)
                continue;
            // The candidates come best first, so this picks the highest-scoring directional light
            // that qualifies.
            if (!main && IsDirectional(entry) && mode != 2 && !entry.hasCookie && !unbakedOnLightmapped)
            {
                main = &entry;
                continue;
            }
            // Important lights go per pixel even beyond the limit, yet they use it up too: with a
            // limit of 2 and two important lights placed, an automatic one gets no place.
            const bool perPixel = mode == 1 || (mode == 0 && pixelCount < limit);
            if (perPixel && !(flags & kLightListNoPixelLights))
            {
                // Inserting at pixelCount keeps per-pixel lights in front of vertex lights already
                // in the list.
                writer.Insert(pixelCount, &entry);
                ++pixelCount;
                // Only an automatic light that takes the last place can fade; an important one
                // keeps full strength.
                if (pixelCount == limit && mode != 1)
                    fadeIndex = i;
                continue;
            }
            if (flags & kLightListLightmapped)
                continue;
            // Directional lights and those beyond the four vertex places still contribute, as part
            // of the ambient term.
            if (IsDirectional(entry) || vertexCount == kMaxVertexLights)
                AddLightToSH(object.worldBounds, entry, writer.Header().ambient, 1.0f);
            else
            {
                writer.Append(&entry);
                ++vertexCount;
            }
        }
        ObjectLightList& list = writer.Header();
        list.mainLight = main;
        list.perPixelLightCount = pixelCount;
        list.perVertexLightCount = vertexCount;

        if (!(flags & kLightListNoAdditionalLights))
        {
            // Position of the list's last light, 5 with two per-pixel and four vertex lights. It
            // is used below as a candidate index.
            int32_t lastVertex = pixelCount + vertexCount - 1;
            float pixelFade = 1.0f;
            // FadeAt runs before the flag test, so a lightmapped object still records its pixel
            // fade, but the light's remainder is not added anywhere.
            if (FadeAt(candidates, count, fadeIndex, pixelFade) && !(flags & kLightListLightmapped))
            {
                list.pixelFade = pixelFade;
                const ActiveLight& faded = entries[candidates[fadeIndex].lightIndex];
                // A directional light has no vertex place, so its remainder goes to ambient: at a
                // fade of 0.75 a quarter is added there.
                if (IsDirectional(faded))
                    AddLightToSH(object.worldBounds, faded, list.ambient, 1.0f - pixelFade);
                else
                {
                    // The light now stands in the list twice, among the per-pixel lights and as
                    // the first vertex light. The insertion may move the buffer, so list must not
                    // be used after it.
                    writer.Insert(pixelCount, &faded);
                    ObjectLightList& grown = writer.Header();
                    // A fifth vertex light pushes out the last one, and the vertex fade then
                    // applies to the one before it.
                    if (++grown.perVertexLightCount > kMaxVertexLights)
                    {
                        grown.perVertexLightCount = kMaxVertexLights;
                        writer.DropLast();
                        --lastVertex;
                    }
                }
            }
            else
                list.pixelFade = pixelFade;
            ObjectLightList& done = writer.Header();
            float vertexFade = 1.0f;
            if (done.perVertexLightCount > 0 && FadeAt(candidates, count, lastVertex, vertexFade))
                done.vertexFade = vertexFade;
        }
    }

    // This also runs for vertex-lit lists, where the main light is null and the ambient term is
    // still zero.
    const uint32_t probeUsage = (object.flags >> 16) & 3u;
    if ((flags & kLightListProbeAmbient) && probeUsage == 1)
    {
        ObjectLightList& list = writer.Header();
        const LightSettings* mainSettings = list.mainLight ? list.mainLight->settings : nullptr;
        SphericalHarmonics9 sampled;
        if (object.flags & kNodeSingleProbeBit)
        {
            list.mainLightFactor = SingleProbeOcclusion(settings.snapshot, object.probeCell.index, mainSettings);
            SampleSingleProbe(settings.snapshot, object.probeCell.index, sampled);
        }
        else
        {
            list.mainLightFactor = ProbeCellOcclusion(settings.snapshot, object.probeCell, mainSettings);
            SampleProbeCell(settings.snapshot, object.probeCell, sampled);
        }
        // Adding rather than assigning keeps the lights that were folded into the ambient term
        // above.
        list.ambient.Add(sampled);
    }
}

// Lights are compared by address, and the ambient terms are not compared at all. Equal counts are
// established first, so one count bounds the reads from both lists.
bool ObjectLightList::Equals(const ObjectLightList& a, const ObjectLightList& b)
{
    if (a.mainLight != b.mainLight || a.perPixelLightCount != b.perPixelLightCount ||
        a.perVertexLightCount != b.perVertexLightCount)
        return false;
    const int32_t count = a.perPixelLightCount + a.perVertexLightCount;
    const ActiveLight* const* la = a.GetLights();
    const ActiveLight* const* lb = b.GetLights();
    for (int32_t i = 0; i < count; ++i)
        if (la[i] != lb[i])
            return false;
    return std::fabs(a.pixelFade - b.pixelFade) <= kLightListFadeEpsilon &&
           std::fabs(a.vertexFade - b.vertexFade) <= kLightListFadeEpsilon &&
           std::fabs(a.mainLightFactor - b.mainLightFactor) <= kLightListFadeEpsilon;
}
