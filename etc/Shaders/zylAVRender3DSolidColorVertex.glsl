#version 410

layout(location = 0) in vec3 vPos;

uniform struct Transform
{
    mat4 m;
    mat4 mvp;
} transform;

void main()
{
    gl_Position = transform.mvp * vec4(vPos, 1.0);
}
