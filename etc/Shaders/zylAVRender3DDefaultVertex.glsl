#version 410

layout(location = 0) in vec3 vPos;
layout(location = 1) in vec2 vTexture;
layout(location = 2) in vec4 vNormal;

out vec3 fPos;
out vec2 fTexture;
out vec3 fNormal;
out vec3 fView;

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

    // The viewing ray through this vertex, from the camera matrix
    // (mvp = camera * m): unprojecting the near and far ends of the ray gives
    // the direction towards the viewer for any projection.
    mat4 inverseCamera = transform.m * inverse(transform.mvp);
    vec2 ndc = clip.xy / clip.w;
    vec4 near = inverseCamera * vec4(ndc, -1.0, 1.0);
    vec4 far = inverseCamera * vec4(ndc, 1.0, 1.0);
    fView = near.xyz / near.w - far.xyz / far.w;
}
