// A draw without a texture: the vertex colour (fogged with FOG), through the output
// scale; WRITE_DEPTH gives the depth colour to the second render target.
void main()
{
	vec4 c = colour;
#ifdef FOG
	c.rgb = Fogged(c.rgb);
#endif
	oC0 = OneColorMap(c);
#ifdef WRITE_DEPTH
	oC1 = uv1;
#endif
}
