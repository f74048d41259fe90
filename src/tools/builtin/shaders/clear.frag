#version 450
// The clear material's colour: the quad's vertex colour.
layout(location = 0) in vec4 v_Color;
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = v_Color;
}
