// The lighting debug view's chart overlay values, read by both its stages.
layout(set = 0, binding = 0, std140) uniform LightingChartValues
{
    vec4 _Color;
    vec4 _LightmapST;
    vec4 _DynamicLightmapST;
    float _Decode;
};
