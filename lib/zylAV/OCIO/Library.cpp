/*
 * Turns conversions into OpenColorIO processors, and processors into shader text with its tables
 * and uniforms. A conversion is resolved against the library's global current configuration, so
 * that must be set before getProcessor is called. The processor then goes to getGpuShader, which
 * copies everything out of the library's shader description, and the result stays usable after the
 * description is released. Null texts from the library become empty strings on the way.
 */
#include <zylAV/OCIO/Library.h>

#include <cstring>

namespace zyl::AV::OCIO::Library
{
namespace
{
std::string text(const char* value)
{
    return value ? value : std::string();
}

size_t channelCount(OCIO_NAMESPACE::GpuShaderDesc::TextureType type)
{
    // Every texture type other than the red one counts as RGB, with 3 floats a texel.
    return OCIO_NAMESPACE::GpuShaderDesc::TEXTURE_RED_CHANNEL == type ? 1 : 3;
}

// Reads the uniform's present value through the getter that matches its type; calling another
// getter of the same data would not be valid. The values are copied, so later changes in the
// library do not reach the result.
GpuUniform getUniform(const OCIO_NAMESPACE::GpuShaderDesc& desc, unsigned index)
{
    OCIO_NAMESPACE::GpuShaderDesc::UniformData data;
    GpuUniform out;
    out.name = text(desc.getUniform(index, data));
    switch (data.m_type)
    {
    // The type stays Float, the default of GpuUniform, and the double is narrowed to the shader's
    // precision.
    case OCIO_NAMESPACE::UNIFORM_DOUBLE:
        out.floats.push_back(static_cast<float>(data.m_getDouble()));
        break;
    case OCIO_NAMESPACE::UNIFORM_BOOL:
        out.type = GpuUniform::Type::Int;
        out.ints.push_back(data.m_getBool() ? 1 : 0);
        break;
    case OCIO_NAMESPACE::UNIFORM_FLOAT3:
    {
        out.type = GpuUniform::Type::Vec3;
        const auto& value = data.m_getFloat3();
        out.floats.assign(value.begin(), value.end());
        break;
    }
    // An array also keeps the type Float; the number of values is what tells it from a single
    // float.
    case OCIO_NAMESPACE::UNIFORM_VECTOR_FLOAT:
    {
        const float* values = data.m_vectorFloat.m_getVector();
        out.floats.assign(values, values + data.m_vectorFloat.m_getSize());
        break;
    }
    case OCIO_NAMESPACE::UNIFORM_VECTOR_INT:
    {
        out.type = GpuUniform::Type::Int;
        const int* values = data.m_vectorInt.m_getVector();
        out.ints.assign(values, values + data.m_vectorInt.m_getSize());
        break;
    }
    // An unknown kind keeps its name but carries no values.
    default:
        break;
    }
    return out;
}
} // namespace

// OpenColorIO 2 renamed the 1.x calls getDisplayColorSpaceName and
// getDisplayLooks, and added views shared among displays, whose colour
// space may be a token that stands for the display's name.
std::string getDisplayColorSpaceName(const OCIO_NAMESPACE::Config& config, const char* display,
                                     const char* view)
{
    // For a display "sRGB" whose shared view holds the token, the result is "sRGB"; any other name
    // is returned as the library gives it.
    const std::string out = text(config.getDisplayViewColorSpaceName(display, view));
    return out == OCIO_NAMESPACE::OCIO_VIEW_USE_DISPLAY_NAME ? text(display) : out;
}

std::string getDisplayLooks(const OCIO_NAMESPACE::Config& config, const char* display, const char* view)
{
    return text(config.getDisplayViewLooks(display, view));
}

void clearCaches()
{
    OCIO_NAMESPACE::ClearAllCaches();
}

OCIO_NAMESPACE::ConstProcessorRcPtr getProcessor(const Convert& convert)
{
    auto config = OCIO_NAMESPACE::GetCurrentConfig();
    // The display and view win over an output colour space when both are set, as Convert
    // documents.
    if (convert.isDisplayView())
    {
        auto transform = OCIO_NAMESPACE::DisplayViewTransform::Create();
        transform->setSrc(convert.input.c_str());
        transform->setDisplay(convert.display.c_str());
        transform->setView(convert.view.c_str());
        return config->getProcessor(transform);
    }
    return config->getProcessor(convert.input.c_str(), convert.output.c_str());
}

// OpenColorIO 1 baked every conversion into one 3D lookup table. OpenColorIO 2
// describes it step by step, with tables of its own only for the steps that are
// tables (1D ones as 1D or, when long or over the half-float domain, 2D textures);
// its GLSL 4 text samples with texture(), as the core profile wants.
GpuShader getGpuShader(const OCIO_NAMESPACE::ConstProcessorRcPtr& processor, const std::string& functionName)
{
    // Language, function name and prefix must be set before the extraction, because the text is
    // generated from them. The prefix keeps the resource names of two conversions apart when their
    // shaders are joined in one program.
    auto desc = OCIO_NAMESPACE::GpuShaderDesc::CreateShaderDesc();
    desc->setLanguage(OCIO_NAMESPACE::GPU_LANGUAGE_GLSL_4_0);
    desc->setFunctionName(functionName.c_str());
    desc->setResourcePrefix((functionName + "_").c_str());
    processor->getDefaultGPUProcessor()->extractGpuShaderInfo(desc);

    GpuShader out;
    out.text = desc->getShaderText();
    for (unsigned i = 0; i < desc->getNumTextures(); ++i)
    {
        const char* textureName = nullptr;
        const char* samplerName = nullptr;
        GpuTexture texture;
        auto type = OCIO_NAMESPACE::GpuShaderDesc::TEXTURE_RGB_CHANNEL;
        auto interpolation = OCIO_NAMESPACE::INTERP_DEFAULT;
        desc->getTexture(i, textureName, samplerName, texture.width, texture.height, type, interpolation);
        // The closing semicolon in the search below keeps a name from matching a longer one:
        // "lut_1;" is not found in "lut_10;".
        texture.sampler = text(samplerName);
        // The text says which kind of sampler it declares for the table.
        texture.dimensions = out.text.find("sampler1D " + texture.sampler + ";") != std::string::npos ? 1 : 2;
        texture.channels = static_cast<int>(channelCount(type));
        // Anything but nearest counts as linear, including the library's default interpolation.
        texture.linear = interpolation != OCIO_NAMESPACE::INTERP_NEAREST;
        const float* values = nullptr;
        desc->getTextureValues(i, values);
        // A table 4096 wide and 1 high with 3 channels copies 4096 * 1 * 3 = 12288 floats. The
        // values belong to the description, hence the copy.
        texture.values.assign(values, values + size_t(texture.width) * texture.height * texture.channels);
        out.textures.push_back(std::move(texture));
    }
    for (unsigned i = 0; i < desc->getNum3DTextures(); ++i)
    {
        const char* textureName = nullptr;
        const char* samplerName = nullptr;
        unsigned edge = 0;
        auto interpolation = OCIO_NAMESPACE::INTERP_DEFAULT;
        desc->get3DTexture(i, textureName, samplerName, edge, interpolation);
        GpuTexture texture;
        texture.sampler = text(samplerName);
        texture.dimensions = 3;
        // A cube has one edge length for all three axes; the depth has no field and is read from
        // the width.
        texture.width = edge;
        texture.height = edge;
        texture.channels = 3;
        texture.linear = interpolation != OCIO_NAMESPACE::INTERP_NEAREST;
        const float* values = nullptr;
        desc->get3DTextureValues(i, values);
        // An edge of 33 gives 33 * 33 * 33 * 3 = 107811 floats. The cast makes the whole product
        // use size_t.
        texture.values.assign(values, values + size_t(edge) * edge * edge * 3);
        out.textures.push_back(std::move(texture));
    }
    for (unsigned i = 0; i < desc->getNumUniforms(); ++i)
    {
        out.uniforms.push_back(getUniform(*desc, i));
    }
    return out;
}
} // namespace zyl::AV::OCIO::Library
