#pragma once

#include "math/Vector3.h"
#include "object/Component.h"

constexpr int32_t kCullingAreaClassId = 192;

// A box volume stored with the scene for the generation of the visibility
// data; the run time only keeps its settings.
class CullingArea : public Component
{
    GANNET_CLASS(CullingArea, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    // Only the owner is cleared; Reset sets the values.
    using Component::Component;

    // Size (1, 1, 1), centre (0, 0, 0), the flag set.
    void Reset() override;

    const Vector3& GetSize() const { return m_Size; }
    void SetSize(const Vector3& size) { m_Size = size; }
    const Vector3& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3& center) { m_Center = center; }
    bool GetAreaFlag() const { return m_AreaFlag != 0; }
    void SetAreaFlag(bool on) { m_AreaFlag = on ? 1 : 0; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        else
        {
            TransferVector3(pass, m_Size, "m_Size");
            TransferVector3(pass, m_Center, "m_Center");
            pass.TransferScalar(m_AreaFlag, "m_IsViewVolume", kBoolTypeName, 0);
            pass.Align();
        }
    }

private:
    Vector3 m_Size;
    Vector3 m_Center;
    uint8_t m_AreaFlag = 0;
};
