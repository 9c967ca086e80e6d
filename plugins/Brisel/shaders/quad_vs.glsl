// The full-screen quad of the target passes and the frame output: the position moved and scaled by g_fBitBltPos,
// the texture coordinate by g_fBitBltTex, and that position brought to texture space by g_fBitBltTrans.
void main()
{
	vec2 p = POSITION.xy * g_fBitBltPos.xy + g_fBitBltPos.zw;
	gl_Position = vec4(p, g_fc0.x, g_fc0.y);
	colour = COLOR0;
	uv = vec4(TEXCOORD1.xy * g_fBitBltTex.xy + g_fBitBltTex.zw, 0.0, 1.0);
	uv1 = vec4(p * g_fBitBltTrans.xy + g_fBitBltTrans.zw, 0.0, 1.0);
	fog = 1.0;
}
