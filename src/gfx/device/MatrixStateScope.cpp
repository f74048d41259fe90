#include "gfx/device/MatrixStateScope.h"

#include "gfx/device/GraphicsDevice.h"

MatrixStateScope::MatrixStateScope(GraphicsDevice& device)
    : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()),
      m_Projection(device.GetProjectionMatrix())
{
}

MatrixStateScope::~MatrixStateScope()
{
    // Setting the view resets the world matrix, so the view goes first.
    m_Device.SetViewMatrix(m_View);
    m_Device.SetWorldMatrix(m_World);
    m_Device.SetProjectionMatrix(m_Projection);
}

void SetUnitOrthoProjection(float zNear, float zFar, GraphicsDevice& device)
{
    Matrix4x4 projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, zNear, zFar);
    device.SetProjectionMatrix(projection);
    Matrix4x4 view;
    view.SetIdentity();
    device.SetViewMatrix(view);
}
