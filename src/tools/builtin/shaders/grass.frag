#version 450
// A grass blade: its atlas picture tinted by its vertex colour, the picture's
// transparent surround cut away at the cutoff; nothing beyond the detail
// distance is drawn.
layout(set = 0, binding = 0, std140) uniform DetailValues
{
    mat4 _ProgramMVP;
    vec4 _DetailCamera;
    vec4 _DetailWave;
    vec4 _DetailWaveTint;
    vec4 _DetailCameraRight;
    vec4 _DetailCameraUp;
    float _Cutoff;
};
layout(set = 0, binding = 1) uniform sampler2D _MainTex;
layout(location = 0) in vec4 v_Color;
layout(location = 1) in vec2 v_TexCoord;
layout(location = 2) in float v_Beyond;
layout(location = 0) out vec4 fragColor;
void main()
{
    vec4 picture = textureLod(_MainTex, v_TexCoord, 0.0);
    if (picture.a < _Cutoff || v_Beyond > 0.5)
        discard;
    fragColor = vec4(picture.rgb * v_Color.rgb, 1.0);
}
