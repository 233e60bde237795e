#version 410

// Replaced by a definition of NO_TEXTURES as long as nothing drawn reads a
// texture: every branch below runs for every pixel on a software renderer.
//$textureDefines

in vec2 fTexture;

out vec4 fColor;

// What is drawn: 0 the colour alone; 1 the colour shaped by the texture's
// coverage; 2, 3, 4 one channel of sub-pixel coverage each; 5 the texture
// tinted by the colour; 6 a shadow whose strength is the u coordinate.
uniform int colorMode;
uniform vec4 color;
uniform sampler2D textureSampler;

// Image display options.
uniform int imageChannels;
uniform int imageChannel;
uniform int colorSpace;
uniform mat4 colorMatrix;
uniform int colorMatrixEnabled;
uniform int colorInvert;
uniform struct Levels
{
    float inLow;
    float inHigh;
    float gamma;
    float outLow;
    float outHigh;
} levels;
uniform int levelsEnabled;
uniform struct Exposure
{
    float v;
    float d;
    float k;
    float f;
} exposure;
uniform int exposureEnabled;
uniform float softClip;

// A program that draws through a colour-space conversion holds its function
// (and the samplers and uniforms that it declares) here, and its call below.
//$colorSpaceFunctions

vec4 convertColorSpace(vec4 t)
{
//$colorSpaceBody
    return t;
}

float knee(float x, float f)
{
    return log(x * f + 1.0) / f;
}

vec4 displayImage(vec4 t)
{
    // Luminance fills the three colour channels; a missing alpha is opaque.
    if (1 == imageChannels)
    {
        t = vec4(t.rrr, 1.0);
    }
    else if (2 == imageChannels)
    {
        t = vec4(t.rrr, t.g);
    }
    else if (3 == imageChannels)
    {
        t.a = 1.0;
    }

    if (colorSpace != 0)
    {
        t = convertColorSpace(t);
    }
    if (colorMatrixEnabled != 0)
    {
        t = vec4((vec4(t.rgb, 1.0) * colorMatrix).rgb, t.a);
    }
    if (colorInvert != 0)
    {
        t.rgb = vec3(1.0) - t.rgb;
    }
    if (levelsEnabled != 0)
    {
        vec3 range = max(vec3(levels.inHigh - levels.inLow), vec3(1.0e-6));
        t.rgb = pow(max((t.rgb - vec3(levels.inLow)) / range, vec3(0.0)), vec3(levels.gamma));
        t.rgb = t.rgb * (levels.outHigh - levels.outLow) + vec3(levels.outLow);
    }
    if (exposureEnabled != 0)
    {
        t.rgb = max(vec3(0.0), t.rgb - vec3(exposure.d)) * exposure.v;
        if (t.r > exposure.k) t.r = exposure.k + knee(t.r - exposure.k, exposure.f);
        if (t.g > exposure.k) t.g = exposure.k + knee(t.g - exposure.k, exposure.f);
        if (t.b > exposure.k) t.b = exposure.k + knee(t.b - exposure.k, exposure.f);
        t.rgb *= 0.332;
    }
    if (softClip > 0.0)
    {
        // Values above 1 - softClip are compressed smoothly towards 1.
        vec3 low = vec3(1.0 - softClip);
        vec3 over = max(t.rgb - low, vec3(0.0));
        t.rgb = min(t.rgb, low) + softClip * (vec3(1.0) - exp(-over / softClip));
    }

    if (1 == imageChannel)
    {
        t = vec4(t.rrr, t.a);
    }
    else if (2 == imageChannel)
    {
        t = vec4(t.ggg, t.a);
    }
    else if (3 == imageChannel)
    {
        t = vec4(t.bbb, t.a);
    }
    else if (4 == imageChannel)
    {
        t = vec4(t.aaa, 1.0);
    }
    return t;
}

void main()
{
#if !defined(NO_TEXTURES)
    vec4 t = texture(textureSampler, fTexture);
#endif
    if (0 == colorMode)
    {
        fColor = color;
    }
#if !defined(NO_TEXTURES)
    else if (1 == colorMode)
    {
        fColor = vec4(color.rgb, color.a * t.r);
    }
    else if (2 == colorMode)
    {
        fColor = vec4(color.rgb, color.a * t.r);
    }
    else if (3 == colorMode)
    {
        fColor = vec4(color.rgb, color.a * t.g);
    }
    else if (4 == colorMode)
    {
        fColor = vec4(color.rgb, color.a * t.b);
    }
    else if (5 == colorMode)
    {
        fColor = displayImage(t) * color;
    }
#endif
    else if (6 == colorMode)
    {
        fColor = vec4(color.rgb, color.a * fTexture.x);
    }
    else
    {
        fColor = color;
    }
}
