#version 410

in vec3 fPos;
in vec2 fTexture;
in vec3 fNormal;
in vec4 fEye;

out vec4 fColor;

// Directions are unit vectors along which the light travels; spot cone
// angles are half angles in degrees. Intensities scale the diffuse and
// specular terms; there is no fall-off with distance.
struct HemisphereLight
{
    float intensity;
    vec3 up;
    vec3 topColor;
    vec3 bottomColor;
};

struct DirectionalLight
{
    float intensity;
    vec3 direction;
};

struct PointLight
{
    float intensity;
    vec3 position;
};

struct SpotLight
{
    float intensity;
    float coneAngle;
    vec3 direction;
    vec3 position;
};

struct DefaultMaterial
{
    int mode;
    vec4 ambient;
    vec4 diffuse;
    vec4 emission;
    vec4 specular;
    float shine;
    float transparency;
    float reflectivity;
    int disableLighting;
};

const int lightsMax = 16;

uniform HemisphereLight hemisphereLight;
uniform int hemisphereLightEnabled;
uniform DirectionalLight directionalLights[lightsMax];
uniform int directionalLightsCount;
uniform PointLight pointLights[lightsMax];
uniform int pointLightsCount;
uniform SpotLight spotLights[lightsMax];
uniform int spotLightsCount;
uniform DefaultMaterial defaultMaterial;

// Lambert diffuse and Blinn-Phong specular for light arriving from the
// direction toLight; a shine of 0 turns the highlight off.
vec3 shade(vec3 n, vec3 v, vec3 toLight, float intensity)
{
    float lambert = max(dot(n, toLight), 0.0);
    vec3 color = intensity * lambert * defaultMaterial.diffuse.rgb;
    if (defaultMaterial.shine > 0.0 && lambert > 0.0)
    {
        vec3 h = normalize(toLight + v);
        color += intensity * pow(max(dot(n, h), 0.0), defaultMaterial.shine) * defaultMaterial.specular.rgb;
    }
    return color;
}

vec3 lit(vec3 n, vec3 v)
{
    vec3 color = defaultMaterial.emission.rgb + defaultMaterial.ambient.rgb;
    if (hemisphereLightEnabled != 0)
    {
        float t = 0.5 + 0.5 * dot(n, normalize(hemisphereLight.up));
        color += hemisphereLight.intensity * mix(hemisphereLight.bottomColor, hemisphereLight.topColor, t) *
                 defaultMaterial.diffuse.rgb;
    }
    for (int i = 0; i < directionalLightsCount && i < lightsMax; ++i)
    {
        color += shade(n, v, -directionalLights[i].direction, directionalLights[i].intensity);
    }
    for (int i = 0; i < pointLightsCount && i < lightsMax; ++i)
    {
        color += shade(n, v, normalize(pointLights[i].position - fPos), pointLights[i].intensity);
    }
    for (int i = 0; i < spotLightsCount && i < lightsMax; ++i)
    {
        vec3 toLight = normalize(spotLights[i].position - fPos);
        if (dot(-toLight, spotLights[i].direction) >= cos(radians(spotLights[i].coneAngle)))
        {
            color += shade(n, v, toLight, spotLights[i].intensity);
        }
    }
    return color;
}

void main()
{
    // A corner without a normal has none to normalize: the triangle's own plane, facing the
    // viewer, shades it instead of NaN.
    vec3 n = dot(fNormal, fNormal) > 1e-12 ? normalize(fNormal) : normalize(cross(dFdx(fPos), dFdy(fPos)));
    vec3 color = defaultMaterial.diffuse.rgb;
    if (1 == defaultMaterial.mode)
    {
        color = defaultMaterial.diffuse.rgb;
    }
    else if (2 == defaultMaterial.mode)
    {
        color = n * 0.5 + 0.5;
    }
    else if (3 == defaultMaterial.mode)
    {
        color = vec3(fTexture, 0.0);
    }
    else if (0 == defaultMaterial.disableLighting)
    {
        vec3 v = abs(fEye.w) > 1e-6 ? fEye.xyz / fEye.w - fPos : fEye.xyz;
        color = lit(n, normalize(v));
    }
    fColor = vec4(color, defaultMaterial.diffuse.a * (1.0 - defaultMaterial.transparency));
}
