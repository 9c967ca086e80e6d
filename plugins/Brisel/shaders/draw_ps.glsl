// The draw's pixel program of a key. Until the texture families are written, every key gives the flat vertex
// colour (fogged with FOG, the depth colour with WRITE_DEPTH): the untextured program.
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
