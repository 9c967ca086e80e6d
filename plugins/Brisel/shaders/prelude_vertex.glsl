// The vertex registers by the names the programs use, and what every vertex program hands to the pixel programs:
// the colour, the texture coordinate (s, t, q), a second coordinate (the depth colour of the draw, the screen
// position of the quad) and the fog value.
#define g_fPosXY c2
#if CTX == 1
#undef g_fPosXY
#define g_fPosXY c3
#endif
#define g_fBitBltPos c4
#define g_fZ c5
#define g_fZNorm c6
#define g_fBitBltTex c7
#define g_fZBias c29
#define g_fc0 c30
#define g_fBitBltTrans c31
out vec4 colour;
out vec4 uv;
out vec4 uv1;
out float fog;
