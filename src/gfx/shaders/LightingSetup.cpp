/*
 * Carries ambient light for one draw: Init binds a sheet and a device, SetAmbient fills the sheet
 * and marks it pending, and Apply sends it once and clears the mark.
 */
#include "gfx/shaders/LightingSetup.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/SphericalHarmonics9.h"

void LightingSetup::Init(ParameterSheet& sheet, GraphicsDevice& device)
{
    // Both objects are only pointed at, so they must outlive the last Apply; a send still pending
    // is dropped.
    m_Sheet = &sheet;
    m_Device = &device;
    m_Pending = false;
}

void LightingSetup::SetAmbient(const SphericalHarmonics9& harmonics)
{
    if (!m_Sheet || !m_Device)
        return;
    m_Sheet->Reserve(kAmbientHarmonicsPropertyCount);
    // The device turns the coefficients into the seven vectors the programs read.
    m_Device->SetAmbientHarmonics(harmonics);
    const Vector4* vectors = m_Device->GetLightValues().ambientHarmonics;
    for (int32_t i = 0; i < kAmbientHarmonicsPropertyCount; ++i)
        m_Sheet->SetVector(ShaderPropertyName(kAmbientHarmonicsPropertyFirst + i), vectors[i]);
    m_Pending = true;
}

void LightingSetup::Apply()
{
    if (!m_Pending || !m_Sheet || !m_Device)
        return;
    SendSheetForDraw(*m_Device, *m_Sheet);
    m_Pending = false;
}
