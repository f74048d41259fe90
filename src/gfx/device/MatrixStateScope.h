#pragma once

#include "math/Matrix4x4.h"

class GraphicsDevice;

// Keeps the device's world, view and projection matrices for a scope (a draw
// outside any camera, such as shader warm-up) and puts them back afterwards.
class MatrixStateScope
{
public:
    explicit MatrixStateScope(GraphicsDevice& device);
    ~MatrixStateScope();
    MatrixStateScope(const MatrixStateScope&) = delete;
    MatrixStateScope& operator=(const MatrixStateScope&) = delete;

private:
    GraphicsDevice& m_Device;
    Matrix4x4 m_World;
    Matrix4x4 m_View;
    Matrix4x4 m_Projection;
};

// An orthographic projection of the unit square (0..1 on both axes) with the
// given depth planes, and an identity view.
void SetUnitOrthoProjection(float zNear, float zFar, GraphicsDevice& device);
