// The display from a render target on sampler 2, filtered as the sampler says. Alpha: a target holds 0x80 as 1.0,
// the display takes it as 0x80 / 255 (g_fOneColor {1, 0}), or as 1.0 for PSMCT24 ({0, 1}).
#include "crtc_field"

void main()
{
	KeepFieldRows();
	vec4 t = texture(g_sSrcFinal, uv.xy);
	oC0 = vec4(t.rgb, t.a * g_fc0.w * g_fOneColor.x + g_fOneColor.y);
}
