// The lighting debug view's values, read by its vertex and fragment stages.
layout(set = 0, binding = 0, std140) uniform LightingDebugValues
{
    mat4 _ProgramMVP;
    vec4 _Color;
    vec4 _Exposure;
    float _Decode;
    float _ToGamma;
};
