#version 410

out vec4 fColor;

uniform vec4 color;

void main()
{
    fColor = color;
}
