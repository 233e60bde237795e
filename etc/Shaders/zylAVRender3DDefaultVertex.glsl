#version 410

layout(location = 0) in vec3 vPos;
layout(location = 1) in vec2 vTexture;
layout(location = 2) in vec4 vNormal;

out vec3 fPos;
out vec2 fTexture;
out vec3 fNormal;
out vec4 fEye;

uniform struct Transform
{
    mat4 m;
    mat4 mvp;
    mat3 normals;
} transform;

void main()
{
    vec4 world = transform.m * vec4(vPos, 1.0);
    vec4 clip = transform.mvp * vec4(vPos, 1.0);
    gl_Position = clip;
    fPos = world.xyz / world.w;
    fTexture = vTexture;
    fNormal = transform.normals * vNormal.xyz;

    // The viewer, from the inverse of the camera matrix (mvp = camera * m):
    // what the camera maps to the clip-space direction (0, 0, -1, 0) is the eye
    // point of a perspective projection (w != 0) or the direction towards the
    // viewer of an orthographic one (w = 0).
    fEye = transform.m * inverse(transform.mvp) * vec4(0.0, 0.0, -1.0, 0.0);
}
