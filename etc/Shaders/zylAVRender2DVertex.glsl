#version 410

layout(location = 0) in vec2 vPos;
layout(location = 1) in vec2 vTexture;

out vec2 fTexture;

uniform struct Transform
{
    mat4 mvp;
} transform;

void main()
{
    gl_Position = transform.mvp * vec4(vPos, 0.0, 1.0);
    fTexture = vTexture;
}
