#include <zylAV/Image/Convert.h>

#include <zylAV/Geom/Shape.h>
#include <zylAV/Geom/TriangleMesh.h>
#include <zylAV/Image/Data.h>
#include <zylAV/OpenGL/Mesh.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/OpenGL/Shader.h>
#include <zylAV/OpenGL/Texture.h>
#include <zylAV/Render/Shader.h>

#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>

#include <glm/gtc/matrix_transform.hpp>

#include <stdexcept>

namespace zyl::AV::Image
{
namespace
{
// How the fragment shader writes its result.
enum class Output
{
    Color,
    // RGB_U10 words packed by the shader into the four bytes of an
    // RGBA_U8 buffer, least or most significant byte first: 8-bit
    // RGBA reads back at memory speed, while drivers unpack the
    // 10-10-10-2 type pixel by pixel.
    U10LSB,
    U10MSB
};

Output getOutput(const Info& info)
{
    if (Type::RGB_U10 != info.type)
    {
        return Output::Color;
    }
    return Core::Memory::Endian::LSB == info.layout.endian ? Output::U10LSB : Output::U10MSB;
}

Type getBufferType(Type type)
{
    return Type::RGB_U10 == type ? Type::RGBA_U8 : type;
}
} // namespace

struct Convert::Private
{
    Size size;
    Mirror mirror;
    std::shared_ptr<OpenGL::OffscreenBuffer> offscreenBuffer;
    std::shared_ptr<OpenGL::Texture> texture;
    std::shared_ptr<OpenGL::VBO> vbo;
    std::shared_ptr<OpenGL::VAO> vao;
    std::shared_ptr<OpenGL::Shader> shader;
    glm::mat4x4 mvp = glm::mat4x4(1.F);

    GLint mvpLocation = -1;
    GLint textureSamplerLocation = -1;
    GLint inputChannelsLocation = -1;
    GLint outputChannelsLocation = -1;
    GLint sampleExactLocation = -1;
    GLint outputModeLocation = -1;

    // Samples with nearest filtering while the sizes match. The shader then
    // fetches each texel itself and drops the filtered sample, but the
    // software renderer computes both, and a linear sample costs it about a
    // quarter of the conversion.
    GLuint nearestSampler = 0;
};

Convert::Convert() : _p(new Private) {}

Convert::~Convert()
{
    _p->shader.reset();
    _p->vao.reset();
    _p->vbo.reset();
    _p->texture.reset();
    _p->offscreenBuffer.reset();
    if (_p->nearestSampler)
    {
        glDeleteSamplers(1, &_p->nearestSampler);
    }
}

void Convert::_init(const std::shared_ptr<Core::ResourceSystem>& resourceSystem)
{
    const auto shaders = resourceSystem->getPath(Core::FileSystem::ResourcePath::Shaders);
    auto vertexPath = shaders;
    vertexPath.append("zylAVImageConvertVertex.glsl", '/');
    auto fragmentPath = shaders;
    fragmentPath.append("zylAVImageConvertFragment.glsl", '/');
    _p->shader = OpenGL::Shader::create(Render::Shader::create(vertexPath, fragmentPath));
    const GLuint program = _p->shader->getProgram();
    _p->mvpLocation = glGetUniformLocation(program, "transform.mvp");
    _p->textureSamplerLocation = glGetUniformLocation(program, "textureSampler");
    _p->inputChannelsLocation = glGetUniformLocation(program, "inputChannels");
    _p->outputChannelsLocation = glGetUniformLocation(program, "outputChannels");
    _p->sampleExactLocation = glGetUniformLocation(program, "sampleExact");
    _p->outputModeLocation = glGetUniformLocation(program, "outputMode");
}

std::shared_ptr<Convert> Convert::create(const std::shared_ptr<Core::ResourceSystem>& resourceSystem)
{
    auto out = std::shared_ptr<Convert>(new Convert);
    out->_init(resourceSystem);
    return out;
}

void Convert::process(const Data& source, const Info& targetInfo, Data& target)
{
    const uint16_t w = targetInfo.size.w;
    const uint16_t h = targetInfo.size.h;
    const size_t scanlineByteCount = getScanlineByteCount(targetInfo);
    if (target.getDataByteCount() < scanlineByteCount * h)
    {
        throw std::invalid_argument("zyl::AV::Image::Convert: the target buffer is too small");
    }
    const Info& sourceInfo = source.getInfo();

    const Type bufferType = getBufferType(targetInfo.type);
    if (!_p->offscreenBuffer || _p->offscreenBuffer->getSize() != targetInfo.size ||
        _p->offscreenBuffer->getColorType() != bufferType)
    {
        _p->offscreenBuffer = OpenGL::OffscreenBuffer::create(
            targetInfo.size, bufferType, OpenGL::OffscreenDepthType::None, OpenGL::OffscreenSampling::None);
    }
    OpenGL::OffscreenBufferBinding binding(_p->offscreenBuffer);

    if (!_p->texture || _p->texture->getInfo() != sourceInfo)
    {
        _p->texture = OpenGL::Texture::create(sourceInfo, GL_LINEAR, GL_LINEAR);
    }
    glActiveTexture(GL_TEXTURE0);
    _p->texture->bind();
    _p->texture->copy(source);

    _p->shader->bind();
    _p->shader->setUniform(_p->textureSamplerLocation, 0);
    _p->shader->setUniform(_p->inputChannelsLocation, static_cast<int>(getChannelCount(sourceInfo.type)));
    _p->shader->setUniform(_p->outputChannelsLocation, static_cast<int>(getChannelCount(targetInfo.type)));
    _p->shader->setUniform(_p->sampleExactLocation, sourceInfo.size == targetInfo.size ? 1 : 0);
    _p->shader->setUniform(_p->outputModeLocation, static_cast<int>(getOutput(targetInfo)));

    if (targetInfo.size != _p->size)
    {
        // The unit square fills the whole w × h viewport, so that every
        // pixel centre meets a texel centre when the sizes match.
        _p->size = targetInfo.size;
        const float fw = static_cast<float>(w);
        const float fh = static_cast<float>(h);
        glm::mat4x4 m = glm::ortho(0.F, fw, 0.F, fh, -1.F, 1.F);
        m = glm::rotate(m, glm::radians(90.F), glm::vec3(1.F, 0.F, 0.F));
        m = glm::translate(m, glm::vec3(fw / 2.F, 0.F, -fh / 2.F));
        m = glm::scale(m, glm::vec3(fw, 0.F, fh));
        _p->mvp = m;
    }
    _p->shader->setUniform(_p->mvpLocation, _p->mvp);

    // A target stored mirrored holds the picture flipped relative to its
    // source, so the two sets of flags cancel where they agree.
    const Mirror mirror(sourceInfo.layout.mirror.x != targetInfo.layout.mirror.x,
                        sourceInfo.layout.mirror.y != targetInfo.layout.mirror.y);
    if (!_p->vbo || mirror != _p->mirror)
    {
        _p->mirror = mirror;
        Geom::TriangleMesh mesh;
        Geom::Square(.5F).triangulate(mesh);
        if (mirror.x)
        {
            std::swap(mesh.t[0].x, mesh.t[1].x);
            std::swap(mesh.t[2].x, mesh.t[3].x);
        }
        if (mirror.y)
        {
            std::swap(mesh.t[0].y, mesh.t[2].y);
            std::swap(mesh.t[1].y, mesh.t[3].y);
        }
        const auto type = OpenGL::VBOType::Pos3_F32_UV_U16_Normal_U10;
        _p->vbo = OpenGL::VBO::create(6, type);
        _p->vbo->copy(OpenGL::VBO::convert(mesh, type));
        _p->vao = OpenGL::VAO::create(type, _p->vbo->getID());
    }

    _p->vao->bind();
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.F, 0.F, 0.F, 0.F);
    glClear(GL_COLOR_BUFFER_BIT);
    glActiveTexture(GL_TEXTURE0);
    const bool sampleExact = sourceInfo.size == targetInfo.size;
    if (sampleExact)
    {
        if (!_p->nearestSampler)
        {
            glGenSamplers(1, &_p->nearestSampler);
            glSamplerParameteri(_p->nearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(_p->nearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(_p->nearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glSamplerParameteri(_p->nearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        glBindSampler(0, _p->nearestSampler);
    }
    _p->vao->draw(GL_TRIANGLES, 0, 6);
    if (sampleExact)
    {
        // The texture's own filters hold again for whoever draws next.
        glBindSampler(0, 0);
    }

    if (Type::RGB_U10 == targetInfo.type)
    {
        // The shader has already put the bytes of each word in order.
        OpenGL::readPixels(
            Info(targetInfo.size, Type::RGBA_U8, Layout(Mirror(), targetInfo.layout.alignment)),
            target.getData());
    }
    else
    {
        OpenGL::readPixels(targetInfo, target.getData());
    }
}
} // namespace zyl::AV::Image
