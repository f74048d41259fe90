// Particle lights: the marks of the new particles, the records that follow
// the marked ones every step, and their hand-over to a camera's light list.

#include "particles/modules/ParticleLightModule.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/LightCulling.h"
#include "math/Quaternion.h"
#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ColorFromSpeedModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleGeometryJob.h"
#include "particles/store/ParticleSystemState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Bit i sits in word i / 32 at position i % 32: particle 37 is bit 5 of word 1. An index past the
// bitset counts as unmarked.
bool OwnsLight(const DynamicBitset& bits, uint32_t i)
{
    return i < bits.m_BitCount && (bits.m_Words[i / 32] >> (i % 32) & 1u) != 0;
}

void MarkLight(DynamicBitset& bits, uint32_t i, bool on)
{
    if (i < bits.m_BitCount)
        BitReference{&bits, i} = on;
}

// The curve works on four lanes, so one time and one random fill them all and lane 0 is read back.
float EvaluateOne(ParticleCurve& curve, float t, float r)
{
    return _mm_cvtss_f32(curve.Evaluate4(_mm_set1_ps(t), _mm_set1_ps(r)));
}

// Null covers an unset id as well as an object that is not a light.
Light* ResolveLight(InstanceId id)
{
    if (id == 0)
        return nullptr;
    return dynamic_cast<Light*>(ResolveObjectRef(id, false));
}

} // namespace

// ---- records ----------------------------------------------------------------------------------------

ParticleLightRecord::ParticleLightRecord(const LightSettings& copied)
    : LightSettings(copied, kParticleLightRecordCategory), id(AllocateInstanceId())
{
}

// The caller receives the first reference, which goes with the record into the module's lists
// until FreeAllRecords releases it. Null means no record could be made.
ParticleLightRecord* ParticleLightRecord::Create(const LightSettings& copied)
{
    void* memory = AllocateTagged(sizeof(ParticleLightRecord), kParticleLightRecordCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    auto* record = new (memory) ParticleLightRecord(copied);
    // The last reference frees the record through its settings part: it must
    // start the block.
    if (static_cast<void*>(static_cast<LightSettings*>(record)) != memory)
    {
        record->Release();
        return nullptr;
    }
    return record;
}

// The links live in the record itself, so it can be in one list at a time and must have been taken
// out of any other.
void ParticleLightList::PushFront(ParticleLightRecord* record)
{
    record->previous = nullptr;
    record->next = head;
    if (head)
        head->previous = record;
    head = record;
    ++count;
}

// The null on an empty list ends the loop in FreeAllRecords and tells Step to create a record.
ParticleLightRecord* ParticleLightList::PopFront()
{
    ParticleLightRecord* record = head;
    if (!record)
        return nullptr;
    head = record->next;
    if (head)
        head->previous = nullptr;
    record->next = record->previous = nullptr;
    --count;
    return record;
}

// Moves every record without allocating or touching a reference count. The walk to the last record
// runs over the other list, so the cost depends on its length, not on this one's.
void ParticleLightList::SpliceFront(ParticleLightList& other)
{
    if (!other.head)
        return;
    ParticleLightRecord* last = other.head;
    while (last->next)
        last = last->next;
    last->next = head;
    if (head)
        head->previous = last;
    head = other.head;
    count += other.count;
    other.head = nullptr;
    other.count = 0;
}

// ---- the module ----------------------------------------------------------------------------------------

ParticleLightModule::ParticleLightModule() : ParticleModule(false)
{
    // ResetSettings leaves the generator alone, so a later Reset continues the random sequence
    // instead of restarting it.
    std::memcpy(&assignRandom, kParticleLightInitialRandom, sizeof(assignRandom));
    ResetSettings();
}

ParticleLightModule::~ParticleLightModule()
{
    ReleaseTemplate();
    FreeAllRecords();
}

ParticleLightModule::ParticleLightModule(const ParticleLightModule& other) : ParticleModule(other)
{
    *this = other;
}

// The record lists and the held template stay out of the copy: they own references, and sharing
// them would release each one twice. The generator and the accumulator are copied, so both modules
// continue marking from the same point.
ParticleLightModule& ParticleLightModule::operator=(const ParticleLightModule& other)
{
    if (this == &other)
        return *this;
    ParticleModule::operator=(other);
    lightFraction = other.lightFraction;
    randomAssignment = other.randomAssignment;
    templateLight = other.templateLight;
    takeParticleColor = other.takeParticleColor;
    sizeScalesRange = other.sizeScalesRange;
    alphaScalesIntensity = other.alphaScalesIntensity;
    rangeCurve = other.rangeCurve;
    intensityCurve = other.intensityCurve;
    lightLimit = other.lightLimit;
    assignRandom = other.assignRandom;
    assignAccumulator = other.assignAccumulator;
    return *this;
}

void ParticleLightModule::ResetSettings()
{
    enabled = false;
    lightFraction = 0.0f;
    randomAssignment = true;
    templateLight = 0;
    takeParticleColor = sizeScalesRange = alphaScalesIntensity = true;
    rangeCurve = ParticleCurve();
    intensityCurve = ParticleCurve();
    // A fresh curve has fastFormsValid false; setting the scalar builds its forms and stores the
    // result. In the Constant mode it starts with, each factor is then 1.
    rangeCurve.SetScalar(1.0f);
    intensityCurve.SetScalar(1.0f);
    lightLimit = 20;
    assignAccumulator = 0.0f;
}

void ParticleLightModule::Reset()
{
    ResetSettings();
    // The records are kept for reuse rather than freed, and with the active list empty
    // GatherLights hands over nothing until the next Step.
    freeRecords.SpliceFront(activeRecords);
}

void ParticleLightModule::FreeAllRecords()
{
    // Each record goes when its last reference does: a camera's light list
    // may still hold one until it is cleared.
    for (ParticleLightList* list : {&activeRecords, &freeRecords})
        while (ParticleLightRecord* record = list->PopFront())
            record->Release();
}

void ParticleLightModule::SeedRandom(uint32_t seed)
{
    assignRandom.Seed(seed);
    // The remainder of the even spacing is cleared too, so a seed gives the same marks in both
    // assignment modes.
    assignAccumulator = 0.0f;
}

void ParticleLightModule::AssignLights(const PlaybackModule& /*playback*/, ParticleArrays& particles, uint32_t first,
                                       uint32_t end)
{
    // A budget as large as the range lets every new particle count. The test keeps an inverted
    // range from wrapping to a huge unsigned number.
    AssignLights(particles, first, end, end > first ? end - first : 0);
}

void ParticleLightModule::AssignLights(ParticleArrays& particles, uint32_t first, uint32_t end, uint32_t budget)
{
    if (!particles.hasLightOwner)
        return;
    end = std::min(end, particles.GetCount());
    const float fraction = ClampParticleValue(lightFraction, 0.0f, 1.0f);
    DynamicBitset& marks = particles.lightOwner;
    for (uint32_t i = first; i < end; ++i)
    {
        bool mark = false;
        // The test for 0 comes first because a draw of exactly 0 would otherwise mark a particle
        // at fraction 0; it also skips the draw.
        if (randomAssignment)
            mark = fraction != 0.0f && fraction >= assignRandom.NextFloat01();
        else if (budget > 0)
        {
            // Once the budget is used up, the remaining particles stay unmarked and the
            // accumulator stands still.
            --budget;
            // At fraction 0.25 the sum goes 0.25, 0.5, 0.75, 1, so the fourth particle is marked
            // and the sum falls back to 0. It persists between calls, so particles born a few at a
            // time keep the same spacing.
            assignAccumulator += fraction;
            if (assignAccumulator >= 1.0f)
            {
                mark = true;
                assignAccumulator -= 1.0f;
            }
        }
        // Written for unmarked particles too, since the bit may still be set from an earlier use
        // of this index.
        MarkLight(marks, i, mark);
    }
}

void ParticleLightModule::ResolveTemplate(int32_t rendererMode)
{
    Light* light = ResolveLight(templateLight);
    UseTemplate(light ? &light->GetSettings() : nullptr, light ? light->GetInstanceId() : 0, rendererMode);
}

void ParticleLightModule::UseTemplate(LightSettings* settings, InstanceId lightId, int32_t rendererMode)
{
    // Letting go of the previous template first keeps one release for each retain, also when the
    // same settings come in again.
    ReleaseTemplate();
    frameRendererMode = rendererMode;
    if (!settings)
        return;
    frameTemplate = settings;
    frameTemplate->Retain();
    if (lightId != templateId)
    {
        // Records filled from another light leave the active list at once, so GatherLights cannot
        // hand them over before the next Step refills them.
        freeRecords.SpliceFront(activeRecords);
        templateId = lightId;
    }
}

void ParticleLightModule::ReleaseTemplate()
{
    if (frameTemplate)
        frameTemplate->Release();
    // Cleared so that a second call, as from the destructor after a frame, releases nothing twice.
    frameTemplate = nullptr;
}

void ParticleLightModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                               uint32_t /*first*/, uint32_t /*end*/, __m128 /*stepPerLane*/,
                               const ParticleLightSources& sources)
{
    // Done before the early returns, so a step without a template or marks leaves no light active.
    // Records do not stay with a particle: if particles 0, 1, 2 had A, B, C, the list now starts
    // with C and particle 0 gets C. Nothing in a record may be relied on from the step before.
    freeRecords.SpliceFront(activeRecords);
    if (!frameTemplate || !particles.hasLightOwner)
        return;
    const LightSettings& t = *frameTemplate;
    const uint32_t n = particles.GetCount();
    const DynamicBitset& marks = particles.lightOwner;
    bool any = false;
    // Tests 32 particles per word, which spares the colour and size copies below when nobody
    // carries a light.
    for (uint32_t w = 0; w < marks.m_WordCount && !any; ++w)
        any = marks.m_Words[w] != 0;
    if (!any)
        return;

    // Positions simulated in world space need no transform; otherwise the emitter's matrix brings
    // them there.
    const Matrix4x4 m = playback.simulationSpace == kParticleSpaceWorld ? IdentityMatrix4x4() : state.emitterToWorld;
    const Vector3 ps = state.particleScale;
    // The cube root of the scale's volume serves as one uniform factor: scale (2, 1, 4) gives 2.
    // The absolute value admits mirrored scales, and the lower bound keeps a flat one from
    // reducing the factor to 0.
    const float k = std::max(std::cbrt(std::fabs(ps.x * ps.y * ps.z)), kParticleLightMinScale);

    // The particles' current colours and sizes, as the render values give
    // them: through the scratch arrays, which only grow.
    const uint32_t padded = (n + 3) & ~3u;
    // The alpha may be needed for the intensity even when the light keeps the template's colour.
    const bool wantColor = takeParticleColor || alphaScalesIntensity;
    const PackedColor* colors = particles.color.data();
    if (wantColor && ((sources.colorByAge && sources.colorByAge->enabled) ||
                      (sources.colorFromSpeed && sources.colorFromSpeed->enabled)))
    {
        if (scratchColors.size() < padded)
            scratchColors.ResizeUninitialized(padded);
        // The colour modules write into the copy, so the stored colours stay as they are. Colour
        // by speed runs second, on the result of colour by age.
        std::memcpy(scratchColors.data(), particles.color.data(), padded * sizeof(PackedColor));
        if (sources.colorByAge && sources.colorByAge->enabled)
            sources.colorByAge->Update(particles, scratchColors.data());
        if (sources.colorFromSpeed && sources.colorFromSpeed->enabled)
            sources.colorFromSpeed->Update(particles, scratchColors.data());
        colors = scratchColors.data();
    }
    const float* sizeX = particles.size.data();
    const float* sizeY = particles.has3DSize ? particles.sizeY.data() : nullptr;
    const float* sizeZ = particles.has3DSize ? particles.sizeZ.data() : nullptr;
    if (sizeScalesRange && ((sources.sizeByAge && sources.sizeByAge->enabled) ||
                            (sources.sizeFromSpeed && sources.sizeFromSpeed->enabled)))
    {
        // One array holds three blocks of the padded count: five particles give blocks of 8, with
        // x at 0, y at 8 and z at 16.
        if (scratchSizes.size() < 3 * padded)
            scratchSizes.ResizeUninitialized(3 * padded);
        float* x = scratchSizes.data();
        float* y = particles.has3DSize ? x + padded : nullptr;
        float* z = particles.has3DSize ? x + 2 * padded : nullptr;
        std::memcpy(x, sizeX, padded * sizeof(float));
        if (y)
        {
            std::memcpy(y, sizeY, padded * sizeof(float));
            std::memcpy(z, sizeZ, padded * sizeof(float));
        }
        if (sources.sizeByAge && sources.sizeByAge->enabled)
            sources.sizeByAge->ApplyToRenderSizes(particles, x, y, z);
        if (sources.sizeFromSpeed && sources.sizeFromSpeed->enabled)
            sources.sizeFromSpeed->ApplyToRenderSizes(particles, x, y, z);
        // Without an active size module the pointers stay on the particle arrays and nothing is
        // copied.
        sizeX = x;
        sizeY = y;
        sizeZ = z;
    }
    const bool meshSizes = frameRendererMode == int32_t(ParticleRenderMode::MeshPerParticle);
    const float baseRange = t.GetRange();

    for (uint32_t i = 0; i < n; ++i)
    {
        if (!OwnsLight(marks, i))
            continue;
        ParticleLightRecord* record = freeRecords.PopFront();
        // If no record can be created the step ends here; lights already placed stay active and
        // the remaining marked particles go without.
        if (!record && !(record = ParticleLightRecord::Create(t)))
            return;
        activeRecords.PushFront(record);

        const Vector3 p = m.MultiplyPoint3(Vector3(particles.positionX[i], particles.positionY[i], particles.positionZ[i]));
        if (t.type == kLightPoint)
        {
            record->worldPose.SetTranslate(p);
        }
        else
        {
            // The animated velocity is included, so the light points along the particle's whole
            // motion.
            Vector3 d(particles.velocityX[i] + particles.animatedVelocityX[i],
                      particles.velocityY[i] + particles.animatedVelocityY[i],
                      particles.velocityZ[i] + particles.animatedVelocityZ[i]);
            const float length = d.Magnitude();
            d = length > kParticleLightMinSpeed ? d / length : kParticleLightDefaultDirection;
            d = m.MultiplyVector3(d);
            const float turned = d.Magnitude();
            // The matrix can carry scale, so the direction is brought back to unit length, and the
            // default replaces one that the scale has nearly flattened to 0.
            d = turned > kParticleLightMinSpeed ? d / turned : kParticleLightDefaultDirection;
            Quaternion rotation;
            // The second up vector is tried when the first gives no rotation; if both fail the
            // light keeps the identity rotation.
            if (!LookRotation(d, kParticleLightUp, rotation) && !LookRotation(d, kParticleLightFallbackUp, rotation))
                rotation = Quaternion::Identity();
            record->worldPose.SetTR(p, rotation);
        }
        // A pose that cannot be inverted gets the identity as its inverse, so no value from an
        // earlier use of the record remains.
        if (!record->worldPose.InvertAffine(record->inverseWorldPose))
            record->inverseWorldPose.SetIdentity();

        // Ages may exceed the full lifetime, but the curves expect a time in 0..1.
        const float a = std::clamp(particles.age[i] * kParticleAgeToNormalized, 0.0f, 1.0f);
        const uint32_t seed = particles.randomSeed[i];
        // The random comes from the particle's own seed, so it is the same in every step and the
        // light does not flicker. Range and intensity use separate offsets into it, and only the
        // range takes the system's scale.
        const float rangeFactor =
            EvaluateOne(rangeCurve, a, ParticleRandomValue(seed, kParticleLightRangeRandomOffset)) * k;
        const float intensityFactor =
            EvaluateOne(intensityCurve, a, ParticleRandomValue(seed, kParticleLightIntensityRandomOffset));

        const PackedColor c = colors[i];
        record->color = takeParticleColor ? Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f) : t.color;
        // The alpha dims the light even if its colour comes from the template: alpha 51 leaves a
        // fifth of the intensity.
        record->intensity = t.intensity * intensityFactor * (alphaScalesIntensity ? c.a / 255.0f : 1.0f);

        float range = baseRange;
        if (sizeScalesRange)
        {
            float size = sizeX[i];
            // Separate axis sizes are reduced to one length: for meshes the cube root of the
            // volume, so 1, 3, 9 gives 3; otherwise the geometric mean of width and height, so 2
            // and 8 give 4.
            if (sizeY)
                size = meshSizes ? std::cbrt(sizeX[i] * sizeY[i] * sizeZ[i]) : std::sqrt(std::fabs(sizeX[i] * sizeY[i]));
            range *= size;
        }
        record->range = range * rangeFactor;
        // Area lights have a second range field, which is kept equal to the first.
        if (t.type == kLightArea)
            record->areaRange = record->range;

        // A reused record still holds what an earlier step wrote, so the template's settings are
        // copied again for each light, which also picks up changes made to the template since.
        record->type = t.type;
        record->affectedLayers = t.affectedLayers;
        record->coneAngle = t.coneAngle;
        record->cookieExtent = t.cookieExtent;
        record->areaExtent = t.areaExtent;
        record->lightingPriority = t.lightingPriority;
        record->bakeMode = t.bakeMode;
        record->bakedLightId = t.bakedLightId;
        record->hasCookie = t.hasCookie;
        record->cookie = t.cookie;
        record->drawGlow = t.drawGlow;
        record->shadows = t.shadows;
    }
}

void ParticleLightModule::GatherLights(const CameraCullInputs& camera, ActiveLightTable& table, int32_t& count,
                                       int32_t lightKind)
{
    // The light is looked up again by id, so a template destroyed since the last Step yields no
    // lights.
    Light* light = ResolveLight(templateLight);
    if (!light)
        return;
    const LightSettings& t = light->GetSettings();
    // One test on the template serves for all records, since Step gives them its type and layers.
    if (t.type != lightKind || (t.affectedLayers & camera.cullingMask) == 0)
        return;
    int32_t handed = 0;
    // Step pushes each record to the front, so the walk begins with the marked particle of the
    // highest index, and a limit favours those.
    for (ParticleLightRecord* record = activeRecords.head; record; record = record->next)
    {
        // Step writes pose, range and colour directly, so the values derived from them are
        // refreshed before the record is handed over.
        record->UpdateDerived();
        // A rejected light does not use up the limit.
        if (!AddGatheredLight(*record, camera, table))
            continue;
        // The caller's total is added to, not restarted, whereas the limit applies to this
        // module's lights alone.
        ++count;
        // Compared only after a hand-over: a limit of 0 never stops the walk.
        if (++handed == lightLimit)
            break;
    }
}
