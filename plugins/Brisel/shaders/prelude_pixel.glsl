// The pixel registers by the names the programs use (the pairs are context 1 and context 2) and the samplers on
// units 0-6. Unit 4 holds a 2-D or a 3-D texture: each program that samples it declares s4 itself.
#if CTX == 0
#define fTexAlpha2 c2
#define g_fTexOffset c4
#define g_fTexDims c6
#define g_fTexBlock c8
#define g_fClampExts c10
#define TexWrapMode c12
#define g_fRealTexDims c14
#define g_fTestBlack c16
#define g_fPageOffset c18
#define fTexAlpha c20
#define g_sMemory s0
#else
#define fTexAlpha2 c3
#define g_fTexOffset c5
#define g_fTexDims c7
#define g_fTexBlock c9
#define g_fClampExts c11
#define TexWrapMode c13
#define g_fRealTexDims c15
#define g_fTestBlack c17
#define g_fPageOffset c19
#define fTexAlpha c21
#define g_sMemory s1
#endif
#define g_fInvTexDims c22
#define g_fFogColor c23
#define g_fBitBltZ c24
#define g_fOneColor c25
#define g_fExactColor c27
#define g_fBilinear c28
#define g_fZBias c29
#define g_fc0 c30
#define g_fMult c31
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s5;
uniform sampler2D s6;
#define g_sCLUT s2
#define g_sSrcFinal s2
#define g_sBlocks s3
#define g_sBitwiseANDX s5
#define g_sBitwiseANDY s6
in vec4 colour;
in vec4 uv;
in vec4 uv1;
in float fog;
// The colour as the output scale and offset map it.
vec4 OneColorMap(vec4 c)
{
	return vec4(c.rgb * g_fOneColor.x + g_fOneColor.z, c.a * g_fOneColor.y + g_fOneColor.w);
}
// Fog towards the fog colour: the vertex's fog value 1 keeps the colour, 0 gives the fog colour.
vec3 Fogged(vec3 c)
{
	return fog * (c - g_fFogColor.rgb) + g_fFogColor.rgb;
}
