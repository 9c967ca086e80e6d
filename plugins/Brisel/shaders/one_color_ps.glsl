// One constant colour.
void main()
{
	oC0 = g_fOneColor;
	oC1 = g_fOneColor;
}
