#include <zylAV/OCIO/Library.h>

#include <cstring>
#include <stdexcept>

namespace zyl::AV::OCIO::Library
{
namespace
{
const std::string errorPrefix = "zyl::AV::OCIO: ";

void fillIdentity(size_t edge, float* lut)
{
    const float scale = edge > 1 ? 1.F / static_cast<float>(edge - 1) : 0.F;
    for (size_t r = 0; r < edge; ++r)
    {
        for (size_t g = 0; g < edge; ++g)
        {
            for (size_t b = 0; b < edge; ++b)
            {
                float* p = lut + ((r * edge + g) * edge + b) * 3;
                p[0] = static_cast<float>(r) * scale;
                p[1] = static_cast<float>(g) * scale;
                p[2] = static_cast<float>(b) * scale;
            }
        }
    }
}
} // namespace

// OpenColorIO 2 renamed the 1.x calls getDisplayColorSpaceName and
// getDisplayLooks.
std::string getDisplayColorSpaceName(const OCIO_NAMESPACE::Config& config, const char* display,
                                     const char* view)
{
    const char* out = config.getDisplayViewColorSpaceName(display, view);
    return out ? out : std::string();
}

std::string getDisplayLooks(const OCIO_NAMESPACE::Config& config, const char* display, const char* view)
{
    const char* out = config.getDisplayViewLooks(display, view);
    return out ? out : std::string();
}

// OpenColorIO 1 always baked a conversion into one 3D lookup table,
// which its shader function took as a parameter. OpenColorIO 2 does
// the same through its legacy GPU processor, but declares the table's
// sampler as a uniform of its own and leaves the table out when the
// conversion needs none; the sampler becomes a parameter again here
// and a conversion without a table gets an unused identity table.
std::string getGpuShader(const Convert& convert, const std::string& functionName, size_t edgeLength,
                         float* lut)
{
    auto config = OCIO_NAMESPACE::GetCurrentConfig();
    auto processor = config->getProcessor(convert.input.c_str(), convert.output.c_str());
    auto gpuProcessor = processor->getOptimizedLegacyGPUProcessor(OCIO_NAMESPACE::OPTIMIZATION_DEFAULT,
                                                                  static_cast<unsigned>(edgeLength));
    auto desc = OCIO_NAMESPACE::GpuShaderDesc::CreateShaderDesc();
    desc->setLanguage(OCIO_NAMESPACE::GPU_LANGUAGE_GLSL_1_3);
    desc->setFunctionName(functionName.c_str());
    desc->setResourcePrefix((functionName + "_").c_str());
    gpuProcessor->extractGpuShaderInfo(desc);
    if (desc->getNumTextures() > 0 || desc->getNumUniforms() > 0 || desc->getNum3DTextures() > 1)
    {
        throw std::runtime_error(errorPrefix + convert.input + " to " + convert.output +
                                 ": the conversion needs more than one 3D lookup table");
    }

    std::string text = desc->getShaderText();
    std::string sampler = functionName + "_lut3D";
    if (1 == desc->getNum3DTextures())
    {
        const char* textureName = nullptr;
        const char* samplerName = nullptr;
        unsigned edge = 0;
        OCIO_NAMESPACE::Interpolation interpolation = OCIO_NAMESPACE::INTERP_DEFAULT;
        desc->get3DTexture(0, textureName, samplerName, edge, interpolation);
        if (edge != edgeLength)
        {
            throw std::runtime_error(errorPrefix + convert.input + " to " + convert.output +
                                     ": unexpected 3D lookup table size");
        }
        const float* values = nullptr;
        desc->get3DTextureValues(0, values);
        std::memcpy(lut, values, edgeLength * edgeLength * edgeLength * 3 * sizeof(float));
        sampler = samplerName;
        const std::string declaration = "uniform sampler3D " + sampler + ";";
        const size_t i = text.find(declaration);
        if (i != std::string::npos)
        {
            text.erase(i, declaration.size());
        }
    }
    else
    {
        fillIdentity(edgeLength, lut);
    }

    const size_t name = text.find(functionName + "(");
    const size_t end = name != std::string::npos ? text.find(')', name) : std::string::npos;
    if (std::string::npos == end)
    {
        throw std::runtime_error(errorPrefix + convert.input + " to " + convert.output +
                                 ": the shader function cannot be found");
    }
    text.insert(end, ", sampler3D " + sampler);
    return text;
}
} // namespace zyl::AV::OCIO::Library
