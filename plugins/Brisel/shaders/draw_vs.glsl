// The draw's vertex program. Position: the 1/8-pixel GS coordinates (relative to the context's offset) that the
// layer hands over divided by 32767, brought to clip space by g_fPosXY. Depth: the 32-bit GS Z from its four bytes,
// on a logarithmic scale that keeps the near values apart. TEXTURE passes the coordinate (s, t, q), FOG the fog
// value (stored as f x 128 + 127, so 1.0 for f = 255), WRITE_DEPTH the depth bytes as a colour for the second
// render target, in the channels of a 32-bit colour word (bits 16-23 red, 8-15 green, 0-7 blue, 24-31 alpha), the
// order in which the write-back takes them apart.
void main()
{
	vec4 p = POSITION;
	float d = dot(TEXCOORD0.zyxw, g_fZ);
	gl_Position = vec4(p.xy * g_fPosXY.xy + g_fPosXY.zw, log(d + g_fc0.y) * g_fZNorm.x + g_fZNorm.y, g_fc0.y);
	colour = COLOR0;
#ifdef TEXTURE
	uv = TEXCOORD1;
#else
	uv = vec4(0.0);
#endif
#ifdef FOG
	fog = p.z;
#else
	fog = 1.0;
#endif
#ifdef WRITE_DEPTH
	uv1 = TEXCOORD0.zyxw * g_fZBias.x + g_fZBias.y;
	uv1.w = g_fc0.y;
#else
	uv1 = vec4(0.0);
#endif
}
