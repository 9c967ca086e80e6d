// The programs whose arithmetic is not written yet give the one-colour constant, so that every id of the pack links.
void main()
{
	oC0 = g_fOneColor;
}
