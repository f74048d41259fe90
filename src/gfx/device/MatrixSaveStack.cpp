/*
 * Keeps one matrix stack for each device matrix that can be saved, and moves matrices between
 * those stacks and the device. SaveDeviceMatrices pushes and RestoreDeviceMatrices pops, so the
 * two must be called in pairs. The stacks are shared by the whole program, not held per device,
 * and are set up on first use.
 */
#include "gfx/device/MatrixSaveStack.h"

#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"

namespace
{
constexpr uint32_t kErrorLogMode = 1;

MatrixSaveStack s_Stacks[kSavedDeviceMatrixCount] = {};
bool s_StacksReady = false;

void EnsureStacks()
{
    if (s_StacksReady)
        return;
    // Zeroed statics have depth 0, where Top would index entries[-1]; Init brings each stack to
    // depth 1 before use.
    for (MatrixSaveStack& stack : s_Stacks)
        stack.Init();
    s_StacksReady = true;
}

int32_t StereoStack(int32_t kindIndex, int32_t eye)
{
    // The last kind's right eye gives 3 + 2 * 2 + 1 = 8, the final one of the nine stacks.
    return kSavedFirstStereoMatrix + kindIndex * 2 + eye;
}
} // namespace

void MatrixSaveStack::Init()
{
    depth = 1;
    entries[0].SetIdentity();
}

void MatrixSaveStack::Push(const Matrix4x4& matrix)
{
    if (depth >= kMatrixSaveStackEntries)
    {
        LogMessage("Matrix stack full: too many matrix saves without a restore", 0, __FILE__, __LINE__,
                   kErrorLogMode);
        return;
    }
    // The matrix goes into the present top and the new top is left unwritten. From depth 1, Push
    // (M) fills entries[0] and makes the depth 2; Pop returns to depth 1, where Top is M.
    entries[depth - 1] = matrix;
    ++depth;
}

bool MatrixSaveStack::Pop()
{
    if (depth < 2)
    {
        LogMessage("Matrix stack empty: a matrix restore without a save", 0, __FILE__, __LINE__,
                   kErrorLogMode);
        return false;
    }
    --depth;
    return true;
}

MatrixSaveStack& GetDeviceMatrixSaveStack(int32_t which)
{
    EnsureStacks();
    return s_Stacks[which];
}

void InitDeviceMatrixSaveStacks()
{
    // Clearing the flag forces a fresh Init, which discards all outstanding saves.
    s_StacksReady = false;
    EnsureStacks();
}

void SaveDeviceMatrices(GraphicsDevice& device)
{
    EnsureStacks();
    s_Stacks[kSavedWorldMatrix].Push(device.GetWorldMatrix());
    s_Stacks[kSavedViewMatrix].Push(device.GetViewMatrix());
    s_Stacks[kSavedProjectionMatrix].Push(device.GetProjectionMatrix());
    if (!device.IsStereoEnabled())
        return;
    for (int32_t k = 0; k < 3; ++k)
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            Matrix4x4 matrix;
            device.GetStereoMatrix(eye, kSavedStereoKinds[k], matrix);
            s_Stacks[StereoStack(k, eye)].Push(matrix);
        }
    }
}

void RestoreDeviceMatrices(GraphicsDevice& device)
{
    EnsureStacks();
    // The bottom entry of a stack with nothing saved is a stale save, never
    // what the device holds now, so a refused pop sets nothing.
    const bool projection = s_Stacks[kSavedProjectionMatrix].Pop();
    // All three pops come before any set, and each result is kept apart, so one empty stack does
    // not stop the others from being restored.
    const bool view = s_Stacks[kSavedViewMatrix].Pop();
    const bool world = s_Stacks[kSavedWorldMatrix].Pop();
    if (projection)
        device.SetProjectionMatrix(s_Stacks[kSavedProjectionMatrix].Top());
    if (view)
        device.SetViewMatrix(s_Stacks[kSavedViewMatrix].Top());
    if (world)
        device.SetWorldMatrix(s_Stacks[kSavedWorldMatrix].Top());
    if (!device.IsStereoEnabled())
        return;
    // The projection of each eye before its view, whose set derives the
    // eye's view-projection from it.
    for (int32_t k : {2, 0, 1})
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            MatrixSaveStack& stack = s_Stacks[StereoStack(k, eye)];
            if (stack.Pop())
                device.SetStereoMatrix(eye, kSavedStereoKinds[k], stack.Top());
        }
    }
}
