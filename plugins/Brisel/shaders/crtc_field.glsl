// The interlaced display draws only the rows of the field it shows and leaves the others to the last field. The
// mask on sampler 5 holds 1 in its odd texels, one texel a row of the output; the field's sign and offset in
// g_fOneColor.zw make it a keep (above 0) or a skip.
void KeepFieldRows()
{
#ifdef INTERLACED
	int n = textureSize(g_sBitwiseANDX, 0).x;
	float mask = texelFetch(g_sBitwiseANDX, ivec2(clamp(int(floor(uv1.y * float(n))), 0, n - 1), 0), 0).r;
	if (mask * g_fOneColor.z + g_fOneColor.w < 0.0)
		discard;
#endif
}
