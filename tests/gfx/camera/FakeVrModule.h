/*
 * Stands in for a VR module in camera tests: its answers come from public fields that a test sets
 * beforehand, and the stereo calls are appended in order to one list of strings. The constructor
 * gives the two eyes and the combined view different matrices, so a test can tell which one the
 * camera used. Queries for one eye's size, viewport or matrices leave no trace in the list, while
 * the begin, end and combined culling calls do.
 */
#pragma once

// A VR module with scripted answers that notes the stereo calls it receives.
#include "app/ModuleInterfaces.h"
#include "gfx/camera/Camera.h"

#include <string>
#include <vector>

inline Matrix4x4 TranslationMatrix(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetTranslate(Vector3(x, y, z));
    return m;
}

class FakeVrModule : public VrModuleInterface
{
public:
    FakeVrModule()
    {
        for (int eye = 0; eye < 2; ++eye)
        {
            // The eyes differ in both matrices: eye 0 gets an x offset of 0.03 and a field of view
            // of 90, eye 1 gets -0.03 and 91.
            view[eye] = TranslationMatrix(eye == 0 ? 0.03f : -0.03f, 0.0f, -1.0f);
            projection[eye].SetPerspective(90.0f + float(eye), 1.0f, 0.1f, 100.0f);
        }
        combinedView = TranslationMatrix(0, 0, -2);
        combinedProjection.SetPerspective(110.0f, 1.0f, 0.1f, 100.0f);
    }

    bool IsRendering() override { return true; }
    bool IsActive() override { return active; }
    bool GetEyeTargetSize(int32_t& width, int32_t& height) override
    {
        // The width alone decides. On false both outputs keep what the caller put there.
        if (eyeTargetWidth <= 0)
            return false;
        width = eyeTargetWidth;
        height = eyeTargetHeight;
        return true;
    }
    // Masking with 1 keeps the index inside the two-entry arrays, so eye 2 would read entry 0.
    Matrix4x4 GetEyeViewMatrix(const Camera&, int32_t eye) override { return view[eye & 1]; }
    Matrix4x4 GetEyeProjectionMatrix(const Camera&, int32_t eye) override { return projection[eye & 1]; }
    bool GetEyeViewport(int32_t eye, const Rect&, Rect& out) override
    {
        if (!givesEyeViewport)
            return false;
        out = eyeViewport[eye & 1];
        return true;
    }
    bool ProvidesFieldOfView() override { return fieldOfView > 0.0f; }
    float GetFieldOfView() override { return fieldOfView; }
    bool ProvidesSeparation() override { return separation > 0.0f; }
    float GetSeparation() override { return separation; }
    void BeginStereoCamera(Camera&, bool single) override { calls.push_back(single ? "begin single" : "begin"); }
    void EndStereoCamera(Camera&) override { calls.push_back("end"); }
    void BeginEye(Camera& camera, int32_t eye, int32_t mode) override
    {
        calls.push_back("eye " + std::to_string(eye) + " mode " + std::to_string(mode));
        // Eye 0 gets the half that starts at x 0, eye 1 the half that starts at 0.5.
        if (moveViewportPerEye)
            camera.SetViewportFraction(Rect(0.5f * float(eye), 0.0f, 0.5f, 1.0f));
    }
    void EndEye(Camera&, int32_t eye) override { calls.push_back("end eye " + std::to_string(eye)); }
    void GetCombinedCullMatrices(const Camera&, Matrix4x4& v, Matrix4x4& p, Matrix4x4& extra) override
    {
        calls.push_back("combined");
        v = combinedView;
        p = combinedProjection;
        extra = combinedView;
    }
    float GetAspectForViewport(const Rect&, int32_t, int32_t) override { return aspect; }

    bool active = true;
    bool givesEyeViewport = false;
    bool moveViewportPerEye = false;
    Rect eyeViewport[2] = {Rect(0, 0, 0.5f, 1), Rect(0.5f, 0, 0.5f, 1)};
    float fieldOfView = 0.0f;
    float separation = 0.0f;
    float aspect = 0.9f;
    // The eye target's size; none while the width is 0.
    int32_t eyeTargetWidth = 0;
    int32_t eyeTargetHeight = 0;
    Matrix4x4 view[2];
    Matrix4x4 projection[2];
    Matrix4x4 combinedView;
    Matrix4x4 combinedProjection;
    std::vector<std::string> calls;
};
