/*
 * Declares the 2D physics settings object, its defaults and the serialisation that loads and saves
 * it. Setters keep single values in range, Transfer fills the fields directly, and
 * CheckConsistency with WakeAfterLoad then corrects and applies what was loaded. Solver tunables
 * and gravity take effect only when pushed, while iteration counts, query flags and layer masks
 * are read on demand through GetPhysics2DSettingValues and GetLayerCollisionMask2D.
 */
#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Color.h"
#include "math/Vector2.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "physics2d/Physics2DConstants.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kPhysics2DOptionsClassId = 19;
// Transfer writes this number and maps the two query flag names of version 1; renaming a field
// again needs a new number and another branch there.
constexpr int16_t kPhysics2DOptionsVersion = 2;

// Defaults that are one value each (P: linear correction, Baumgarte factor
// and display scale; S: polygon skin and linear sleep tolerance), and the
// library's values for the others.
constexpr float kDefaultShared2DP = 0.2f;
constexpr float kDefaultShared2DS = 0.01f;
constexpr float kDefaultVelocityThreshold2D = 1.0f;
// In degrees, like the maximum rotation and the angular sleep tolerance below; PushSolverTunables
// converts all three to radians.
constexpr float kDefaultMaxAngularCorrection2D = 8.0f;
constexpr float kDefaultMaxTranslation2D = 2.0f;
constexpr float kDefaultMaxRotation2D = 90.0f;
constexpr float kDefaultToiBaumgarte2D = 0.75f;
constexpr float kDefaultTimeToSleep2D = 0.5f;
constexpr float kDefaultAngularSleepTolerance2D = 2.0f;
// SetDisplayScale accepts values from this bound up to 1; anything lower, or NaN, is replaced by
// the fallback rather than raised to the bound.
constexpr float kDisplayScaleLowerBound2D = 0.0001f;
constexpr float kDisplayScaleFallback2D = 0.1f;
constexpr Color kDefaultDisplayColourA2D = Color(0.5686f, 0.9568f, 0.5451f, 0.7529f);
constexpr float kDisplayColourAlpha2D = 0.7529f;
constexpr Color kDefaultDisplayColourC2D = Color(1.0f, 0.0f, 1.0f, kDisplayColourAlpha2D);
constexpr Color kDefaultDisplayColourD2D = Color(1.0f, 1.0f, 0.0f, kDisplayColourAlpha2D);
// Colour A's channels as bytes would store them, with its own alpha.
Color DefaultDisplayColourB2D();
// Used by the fields, by Reset and by GetPhysics2DSettingValues when no options exist, so the
// three agree.
constexpr int32_t kDefaultVelocityIterations2D = 8;
constexpr int32_t kDefaultPositionIterations2D = 3;

// Source lines of the options' log records.
constexpr int kLayer2DOutOfRangeLine = 310;
constexpr int kLayerMatrix2DCountLine = 320;

// The 2D world settings of manager slot 16.
class Physics2DOptions : public GlobalManager
{
    GANNET_CLASS(Physics2DOptions, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    Physics2DOptions(MemoryCategory category, int32_t creationMode);

    static void InitType();
    static void CleanupType();

    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;
    void CheckConsistency() override;
    void AboutToDestroy() override;

    // One template serves all passes, so reading, writing and reference remapping share a single
    // field list.
    template <class Pass> void Transfer(Pass& pass);

    void SetGravity(const Vector2& value);
    const Vector2& GetGravity() const { return gravity; }
    // Public so that the stored gravity can be sent again to a world without changing it.
    void ApplyGravity();
    // Only the lower limit of 1 is enforced, here as in CheckConsistency. Nothing is pushed,
    // because the count is fetched through GetPhysics2DSettingValues.
    void SetVelocityIterations(int32_t value) { velocityIterations = value < 1 ? 1 : value; }
    void SetPositionIterations(int32_t value) { positionIterations = value < 1 ? 1 : value; }
    int32_t GetVelocityIterations() const { return velocityIterations; }
    int32_t GetPositionIterations() const { return positionIterations; }

    void SetSolverVelocityThreshold(float v);
    void SetSolverMaxLinearCorrection(float v);
    void SetSolverMaxAngularCorrection(float v);
    void SetSolverMaxTranslation(float v);
    void SetSolverMaxRotation(float v);
    void SetSolverPolygonRadius(float v);
    void SetSolverBaumgarte(float v);
    void SetSolverToiBaumgarte(float v);
    void SetSolverTimeToSleep(float v);
    void SetSolverLinearSleepTolerance(float v);
    void SetSolverAngularSleepTolerance(float v);
    float GetSolverVelocityThreshold() const { return solverVelocityThreshold; }
    float GetSolverMaxLinearCorrection() const { return solverMaxLinearCorrection; }
    float GetSolverMaxAngularCorrection() const { return solverMaxAngularCorrection; }
    float GetSolverMaxTranslation() const { return solverMaxTranslation; }
    float GetSolverMaxRotation() const { return solverMaxRotation; }
    float GetSolverPolygonRadius() const { return solverPolygonRadius; }
    float GetSolverBaumgarte() const { return solverBaumgarte; }
    float GetSolverToiBaumgarte() const { return solverToiBaumgarte; }
    float GetSolverTimeToSleep() const { return solverTimeToSleep; }
    float GetSolverLinearSleepTolerance() const { return solverLinearSleepTolerance; }
    float GetSolverAngularSleepTolerance() const { return solverAngularSleepTolerance; }
    // Writes the settings into the solver, in the order the solver expects.
    void PushSolverTunables() const;

    void SetReportSensorsInQueries(bool v) { reportSensorsInQueries = v; }
    void SetReportStartInsideInQueries(bool v) { reportStartInsideInQueries = v; }
    void SetStopDeliveryOnChange(bool v) { stopDeliveryOnChange = v; }
    void SetDisplayFlagA(bool v) { displayFlagA = v; }
    void SetDisplayFlagB(bool v) { displayFlagB = v; }
    void SetDisplayFlagC(bool v) { displayFlagC = v; }
    void SetDisplayFlagD(bool v) { displayFlagD = v; }
    void SetDisplayScale(float v);
    void SetDisplayColourA(const Color& c) { displayColourA = c; }
    void SetDisplayColourB(const Color& c) { displayColourB = c; }
    void SetDisplayColourC(const Color& c) { displayColourC = c; }
    void SetDisplayColourD(const Color& c) { displayColourD = c; }

    // The flag is the inverse of the stored bit: true clears the pair's "collides" state.
    void SetLayerCollision(int32_t a, int32_t b, bool ignore);
    bool IsLayerPairIgnored(int32_t a, int32_t b) const;
    void SetLayerCollisionMask(int32_t layer, uint32_t mask);
    uint32_t GetLayerCollisionMask(int32_t layer) const;

    InstanceId defaultMaterial = 0;
    // Writing this field directly leaves the world unchanged until ApplyGravity runs; SetGravity
    // does both.
    Vector2 gravity;
    int32_t velocityIterations = kDefaultVelocityIterations2D;
    int32_t positionIterations = kDefaultPositionIterations2D;
    // The solver tunables have no initialisers here; the constructor supplies them. The solver
    // works from the copy made by PushSolverTunables, so a direct write has no effect until the
    // next push.
    float solverVelocityThreshold;
    float solverMaxLinearCorrection;
    // Degrees.
    float solverMaxAngularCorrection;
    float solverMaxTranslation;
    // Degrees; the solver receives it in radians, along with its square.
    float solverMaxRotation;
    // Kept at 1 or below, unlike the other tunables, which share a larger limit.
    float solverPolygonRadius;
    float solverBaumgarte;
    float solverToiBaumgarte;
    float solverTimeToSleep;
    float solverLinearSleepTolerance;
    // Degrees.
    float solverAngularSleepTolerance;
    bool reportSensorsInQueries = true;
    // RunRayQuery2D reports colliders that contain the ray's origin if either this flag or its own
    // argument is set.
    bool reportStartInsideInQueries = true;
    // Serialised under the name m_CallbacksOnDisable.
    bool stopDeliveryOnChange = false;
    bool displayFlagA = false;
    bool displayFlagB = true;
    bool displayFlagC = false;
    bool displayFlagD = false;
    float displayScale = kDefaultShared2DP;
    Color displayColourA;
    Color displayColourB;
    Color displayColourC;
    Color displayColourD;
    // One mask per layer: bit b of entry a set means that layers a and b collide. The accessors
    // check the layer number but not the array's size, so 32 entries must be present, which
    // RepairLayerMatrix restores after a read.
    DynamicArray<uint32_t> layerCollisionMasks;

private:
    void ClampTunables();
    void ResetLayerMatrix();
    // The filter reads entries 0..31: another stored count is cut or filled
    // with "collides" (logged once).
    void RepairLayerMatrix();
};

// The settings the step and the filter read: the options', or the defaults
// while slot 16 is empty (logged once).
struct Physics2DSettingValues
{
    int32_t velocityIterations;
    int32_t positionIterations;
    bool reportSensorsInQueries;
    bool reportStartInsideInQueries;
};
Physics2DSettingValues GetPhysics2DSettingValues();
uint32_t GetLayerCollisionMask2D(int32_t layer);
// Forgets that the missing options were logged (a new run).
void ResetMissingOptionsWarning2D();
constexpr int kNoOptionsObjectLine = 330;

// The order of the calls is the order of the stored data, so fields must not be moved or inserted
// without regard to data already saved. Values are taken as they come; range checks are left to
// CheckConsistency.
template <class Pass> void Physics2DOptions::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // The material is the only object reference here, so a remapping pass needs nothing else
        // and leaves early.
        TransferObjectRef(pass, defaultMaterial, "m_DefaultMaterial", "PPtr<SurfaceMaterial2D>");
        return;
    }
    else
    {
        pass.SetVersion(kPhysics2DOptionsVersion);
        TransferVector2(pass, gravity, "m_Gravity");
        TransferObjectRef(pass, defaultMaterial, "m_DefaultMaterial", "PPtr<SurfaceMaterial2D>");
        TransferField(pass, velocityIterations, "m_VelocityIterations");
        TransferField(pass, positionIterations, "m_PositionIterations");
        TransferField(pass, solverVelocityThreshold, "m_VelocityThreshold");
        TransferField(pass, solverMaxLinearCorrection, "m_MaxLinearCorrection");
        TransferField(pass, solverMaxAngularCorrection, "m_MaxAngularCorrection");
        TransferField(pass, solverMaxTranslation, "m_MaxTranslationSpeed");
        TransferField(pass, solverMaxRotation, "m_MaxRotationSpeed");
        TransferField(pass, solverPolygonRadius, "m_PolygonSkin");
        TransferField(pass, solverBaumgarte, "m_BaumgarteScale");
        TransferField(pass, solverToiBaumgarte, "m_BaumgarteTimeOfImpactScale");
        TransferField(pass, solverTimeToSleep, "m_TimeToSleep");
        TransferField(pass, solverLinearSleepTolerance, "m_LinearSleepTolerance");
        TransferField(pass, solverAngularSleepTolerance, "m_AngularSleepTolerance");
        bool versionOne = false;
        // Asking for the stored version is compiled only for passes that read by name; the others
        // always use the current names.
        if constexpr (PassTraits<Pass>::kReadsByName)
            versionOne = pass.IsVersion(1);
        // Version 1 data holds these two flags under names that speak of raycasts. With the new
        // names alone, the stored values would not be found and the fields would keep what they
        // had.
        TransferField(pass, reportSensorsInQueries, versionOne ? "m_RaycastsHitTriggers" : "m_QueriesHitTriggers");
        TransferField(pass, reportStartInsideInQueries,
                      versionOne ? "m_RaycastsStartInColliders" : "m_QueriesStartInColliders");
        TransferField(pass, stopDeliveryOnChange, "m_CallbacksOnDisable");
        // Three flags precede this point, so the stream is padded before the array of 32-bit masks
        // begins.
        pass.Align();
        TransferInt32Array(pass, layerCollisionMasks, "m_LayerCollisionMatrix");
        // Must follow the array: a stored count other than 32 would otherwise let the layer
        // accessors index past its end.
        if constexpr (PassTraits<Pass>::kReads)
            RepairLayerMatrix();
    }
}
