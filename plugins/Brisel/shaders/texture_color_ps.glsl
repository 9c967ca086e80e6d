// A texture scaled by a colour (the start-up picture, target copies).
void main()
{
	oC0 = texture(g_sSrcFinal, uv.xy) * g_fOneColor;
}
