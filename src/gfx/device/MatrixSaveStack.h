#pragma once

#include "math/Matrix4x4.h"

#include <cstdint>

class GraphicsDevice;

constexpr int32_t kMatrixSaveStackEntries = 16;

// A fixed-depth stack of matrices behind the script calls that save and
// restore the device's matrices. Push writes the current top entry and then
// deepens, so Push (M), ..., Pop, Top yields M again; at most 15 saves can be
// outstanding.
struct MatrixSaveStack
{
    Matrix4x4 entries[kMatrixSaveStackEntries];
    int32_t depth;

    // Depth 1 with an identity entry.
    void Init();
    // Refused with a logged error when 15 saves are outstanding.
    void Push(const Matrix4x4& matrix);
    // Refused with a logged error at depth 1; false then.
    bool Pop();
    const Matrix4x4& Top() const { return entries[depth - 1]; }
};

// The per-eye stereo matrix kinds saved beside world, view and projection.
constexpr int32_t kSavedStereoKinds[3] = {1, 4, 0};

// The program's stacks: world, view, projection, then for each saved stereo
// kind one stack per eye (left then right).
enum SavedDeviceMatrix : int32_t
{
    kSavedWorldMatrix = 0,
    kSavedViewMatrix = 1,
    kSavedProjectionMatrix = 2,
    kSavedFirstStereoMatrix = 3,
    kSavedDeviceMatrixCount = kSavedFirstStereoMatrix + 3 * 2,
};
MatrixSaveStack& GetDeviceMatrixSaveStack(int32_t which);
// Every stack back to its Init state (they start so on first use).
void InitDeviceMatrixSaveStacks();

// Pushes the device's world, view and projection matrices, and with stereo on
// its per-eye matrices of the saved kinds.
void SaveDeviceMatrices(GraphicsDevice& device);
// Pops every stack it pushed and sets the device matrices from the entries
// the pops expose (projection before view before world, since setting the
// view resets the world matrix). A stack whose pop is refused, having nothing
// saved, leaves its device matrix as it is.
void RestoreDeviceMatrices(GraphicsDevice& device);
