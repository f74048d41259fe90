#pragma once

#include "animation/graph/AnimationNode.h"
#include "animation/pose/TRSTransform.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

// Moves and turns the motion transform its inputs produce by a fixed offset.
class RootOffsetNode : public AnimationNode
{
public:
    static constexpr const char* kScriptClassName = "RootOffsetNode";

    RootOffsetNode() = default;

    void SetPosition(const Vector3& position)
    {
        m_Position = Float4{position.x, position.y, position.z, 0.0f};
    }
    // Stored as given; GetRotation reports it normalised.
    void SetRotation(const Quaternion& rotation)
    {
        m_Rotation = Float4{rotation.x, rotation.y, rotation.z, rotation.w};
    }
    void GetPosition(Vector3& out) const { out = Vector3(m_Position.x, m_Position.y, m_Position.z); }
    // The rotation divided by its length; the identity for (almost) zero length.
    void GetRotation(Quaternion& out) const;
    const Float4& GetStoredRotation() const { return m_Rotation; }

    void ProcessRootMotion(const GraphEvaluationInput* input, GraphEvaluationOutput& output) override;

    static const char* GetScriptClassName() { return kScriptClassName; }
    ScriptClass* GetScriptClass() const override;
    bool IsOfScriptClass(ScriptClass* klass) const override;

private:
    Float4 m_Position{};
    Float4 m_Rotation = kIdentityRotation;
};
