#version 410

in vec2 fTexture;

out vec4 fColor;

uniform sampler2D textureSampler;

// Channel counts of the source and the target: 1 L, 2 LA, 3 RGB, 4 RGBA.
uniform int inputChannels;
uniform int outputChannels;

// 1 when the source and the target have the same size: each pixel then takes
// its own texel unfiltered.
uniform int sampleExact;

// 0 writes the colour; 1 and 2 pack an RGB_U10 word (red in bits 31-22, green
// in 21-12, blue in 11-2) into the four bytes of an 8-bit RGBA pixel, least
// (1) or most (2) significant byte first.
uniform int outputMode;

void main()
{
    vec4 c;
    if (sampleExact != 0)
    {
        ivec2 size = textureSize(textureSampler, 0);
        ivec2 texel = clamp(ivec2(floor(fTexture * vec2(size))), ivec2(0), size - ivec2(1));
        c = texelFetch(textureSampler, texel, 0);
    }
    else
    {
        c = texture(textureSampler, fTexture);
    }

    // Luminance fills the three colour channels; a missing alpha is opaque.
    if (1 == inputChannels)
    {
        c = vec4(c.rrr, 1.0);
    }
    else if (2 == inputChannels)
    {
        c = vec4(c.rrr, c.g);
    }
    else if (3 == inputChannels)
    {
        c.a = 1.0;
    }

    // A luminance target takes the unweighted mean of red, green and blue. An
    // LA target is stored as RGBA, of which the read-back keeps red and alpha.
    if (outputChannels <= 2)
    {
        float l = inputChannels >= 3 ? (c.r + c.g + c.b) / 3.0 : c.r;
        c = vec4(vec3(l), c.a);
    }

    if (outputMode != 0)
    {
        // Rounded to the nearest value, ties to even, as the driver converts
        // colours for a 10-bit buffer.
        uvec3 v = uvec3(roundEven(clamp(c.rgb, 0.0, 1.0) * 1023.0));
        uint word = (v.r << 22) | (v.g << 12) | (v.b << 2);
        uvec4 b = uvec4(word & 0xFFu, (word >> 8) & 0xFFu, (word >> 16) & 0xFFu, word >> 24);
        if (2 == outputMode)
        {
            b = b.wzyx;
        }
        fColor = vec4(b) / 255.0;
    }
    else
    {
        fColor = c;
    }
}
