/*
 * Gives a hardware register address a readable name. An exact match is looked up first by binary
 * search in a table sorted by address; failing that, the IPU FIFO page is split into its two
 * ports, and last a table of address ranges supplies a general name for the unit. Both tables are
 * compile-time constants and nothing is modified, so lookups need no set-up and may come in any
 * order.
 */
#include "Hw/EeHwPages.h"

#include <algorithm>
#include <iterator>

namespace
{
// One exactly known register; address is the full guest address of its first byte, so an address
// inside the register, such as 0x10002004, does not match it.
struct RegisterName
{
	u32 address;
	const char* name;
};

// The named registers, in address order.
constexpr RegisterName Names[] = {
	{0x10000000, "RCNT0_COUNT"},  {0x10000010, "RCNT0_MODE"},   {0x10000020, "RCNT0_TARGET"},
	{0x10000030, "RCNT0_HOLD"},   {0x10000800, "RCNT1_COUNT"},  {0x10000810, "RCNT1_MODE"},
	{0x10000820, "RCNT1_TARGET"}, {0x10000830, "RCNT1_HOLD"},   {0x10001000, "RCNT2_COUNT"},
	{0x10001010, "RCNT2_MODE"},   {0x10001020, "RCNT2_TARGET"}, {0x10001800, "RCNT3_COUNT"},
	{0x10001810, "RCNT3_MODE"},   {0x10001820, "RCNT3_TARGET"}, {0x10002000, "IPU_CMD"},
	{0x10002010, "IPU_CTRL"},     {0x10002020, "IPU_BP"},       {0x10002030, "IPU_TOP"},
	{0x10003000, "GIF_CTRL"},     {0x10003010, "GIF_MODE"},     {0x10003020, "GIF_STAT"},
	{0x10003040, "GIF_TAG0"},     {0x10003050, "GIF_TAG1"},     {0x10003060, "GIF_TAG2"},
	{0x10003070, "GIF_TAG3"},     {0x10003080, "GIF_CNT"},      {0x10003090, "GIF_P3CNT"},
	{0x100030A0, "GIF_P3TAG"},    {0x10003800, "VIF0_STAT"},    {0x10003810, "VIF0_FBRST"},
	{0x10003820, "VIF0_ERR"},     {0x10003830, "VIF0_MARK"},    {0x10003840, "VIF0_CYCLE"},
	{0x10003850, "VIF0_MODE"},    {0x10003860, "VIF0_NUM"},     {0x10003870, "VIF0_MASK"},
	{0x10003880, "VIF0_CODE"},    {0x10003890, "VIF0_ITOPS"},   {0x100038D0, "VIF0_ITOP"},
	{0x100038E0, "VIF0_TOP"},     {0x10003900, "VIF0_ROW0"},    {0x10003910, "VIF0_ROW1"},
	{0x10003920, "VIF0_ROW2"},    {0x10003930, "VIF0_ROW3"},    {0x10003940, "VIF0_COL0"},
	{0x10003950, "VIF0_COL1"},    {0x10003960, "VIF0_COL2"},    {0x10003970, "VIF0_COL3"},
	{0x10003C00, "VIF1_STAT"},    {0x10003C10, "VIF1_FBRST"},   {0x10003C20, "VIF1_ERR"},
	{0x10003C30, "VIF1_MARK"},    {0x10003C40, "VIF1_CYCLE"},   {0x10003C50, "VIF1_MODE"},
	{0x10003C60, "VIF1_NUM"},     {0x10003C70, "VIF1_MASK"},    {0x10003C80, "VIF1_CODE"},
	{0x10003C90, "VIF1_ITOPS"},   {0x10003CA0, "VIF1_BASE"},    {0x10003CB0, "VIF1_OFST"},
	{0x10003CC0, "VIF1_TOPS"},    {0x10003CD0, "VIF1_ITOP"},    {0x10003CE0, "VIF1_TOP"},
	{0x10003D00, "VIF1_ROW0"},    {0x10003D10, "VIF1_ROW1"},    {0x10003D20, "VIF1_ROW2"},
	{0x10003D30, "VIF1_ROW3"},    {0x10003D40, "VIF1_COL0"},    {0x10003D50, "VIF1_COL1"},
	{0x10003D60, "VIF1_COL2"},    {0x10003D70, "VIF1_COL3"},    {0x10008000, "VIF0_CHCR"},
	{0x10008010, "VIF0_MADR"},    {0x10008020, "VIF0_QWC"},     {0x10008030, "VIF0_TADR"},
	{0x10008040, "VIF0_ASR0"},    {0x10008050, "VIF0_ASR1"},    {0x10009000, "VIF1_CHCR"},
	{0x10009010, "VIF1_MADR"},    {0x10009020, "VIF1_QWC"},     {0x10009030, "VIF1_TADR"},
	{0x10009040, "VIF1_ASR0"},    {0x10009050, "VIF1_ASR1"},    {0x1000A000, "GIF_CHCR"},
	{0x1000A010, "GIF_MADR"},     {0x1000A020, "GIF_QWC"},      {0x1000A030, "GIF_TADR"},
	{0x1000A040, "GIF_ASR0"},     {0x1000A050, "GIF_ASR1"},     {0x1000B000, "fromIPU_CHCR"},
	{0x1000B010, "fromIPU_MADR"}, {0x1000B020, "fromIPU_QWC"},  {0x1000B030, "fromIPU_TADR"},
	{0x1000B400, "toIPU_CHCR"},   {0x1000B410, "toIPU_MADR"},   {0x1000B420, "toIPU_QWC"},
	{0x1000B430, "toIPU_TADR"},   {0x1000C000, "SIF0_CHCR"},    {0x1000C010, "SIF0_MADR"},
	{0x1000C020, "SIF0_QWC"},     {0x1000C400, "SIF1_CHCR"},    {0x1000C410, "SIF1_MADR"},
	{0x1000C420, "SIF1_QWC"},     {0x1000C430, "SIF1_TADR"},    {0x1000C800, "SIF2_CHCR"},
	{0x1000C810, "SIF2_MADR"},    {0x1000C820, "SIF2_QWC"},     {0x1000D000, "fromSPR_CHCR"},
	{0x1000D010, "fromSPR_MADR"}, {0x1000D020, "fromSPR_QWC"},  {0x1000D080, "fromSPR_SADR"},
	{0x1000D400, "toSPR_CHCR"},   {0x1000D410, "toSPR_MADR"},   {0x1000D420, "toSPR_QWC"},
	{0x1000D430, "toSPR_TADR"},   {0x1000D480, "toSPR_SADR"},   {0x1000E000, "DMAC_CTRL"},
	{0x1000E010, "DMAC_STAT"},    {0x1000E020, "DMAC_PCR"},     {0x1000E030, "DMAC_SQWC"},
	{0x1000E040, "DMAC_RBSR"},    {0x1000E050, "DMAC_RBOR"},    {0x1000E060, "DMAC_STADR"},
	{0x1000F000, "INTC_STAT"},    {0x1000F010, "INTC_MASK"},    {0x1000F100, "SIO_LCR"},
	{0x1000F110, "SIO_LSR"},      {0x1000F120, "SIO_IER"},      {0x1000F130, "SIO_ISR"},
	{0x1000F140, "SIO_FCR"},      {0x1000F150, "SIO_BGR"},      {0x1000F180, "SIO_TXFIFO"},
	{0x1000F1C0, "SIO_RXFIFO"},   {0x1000F200, "SBUS_F200"},    {0x1000F210, "SBUS_F210"},
	{0x1000F220, "SBUS_F220"},    {0x1000F230, "SBUS_F230"},    {0x1000F240, "SBUS_F240"},
	{0x1000F250, "SBUS_F250"},    {0x1000F260, "SBUS_F260"},    {0x1000F430, "MCH_RICM"},
	{0x1000F440, "MCH_DRD"},      {0x1000F520, "DMAC_ENABLER"}, {0x1000F590, "DMAC_ENABLEW"},
};
// Catches a row lost or added by accident. It says nothing about the order, which the binary
// search depends on, so a new row goes in at its place by address and this number goes up with it.
static_assert(std::size(Names) == 144);

// A range of addresses with both ends included, used when no single register matches.
struct RegionName
{
	u32 first;
	u32 last;
	const char* name;
};

// The ranges follow each other without gap or overlap from 0x10000000 to 0x1000F5FF, so at most
// one row fits an address and the order of rows does not affect the result. A range that is split
// needs both neighbours' bounds changed together.
constexpr RegionName Regions[] = {
	{0x10000000, 0x100007FF, "RCNT0_reserved"},   {0x10000800, 0x10000FFF, "RCNT1_reserved"},
	{0x10001000, 0x100017FF, "RCNT2_reserved"},   {0x10001800, 0x10001FFF, "RCNT3_reserved"},
	{0x10002000, 0x10002FFF, "IPU_reserved"},     {0x10003000, 0x100037FF, "GIF_reserved"},
	{0x10003800, 0x10003BFF, "VIF0_reserved"},    {0x10003C00, 0x10003FFF, "VIF1_reserved"},
	{0x10004000, 0x10004FFF, "VIF0_FIFO"},        {0x10005000, 0x10005FFF, "VIF1_FIFO"},
	{0x10006000, 0x10006FFF, "GIF_FIFO"},         {0x10007000, 0x10007FFF, "IPU_FIFO"},
	{0x10008000, 0x10008FFF, "VIF0dma_reserved"}, {0x10009000, 0x10009FFF, "VIF1dma_reserved"},
	{0x1000A000, 0x1000AFFF, "GIFdma_reserved"},  {0x1000B000, 0x1000B3FF, "fromIPU_reserved"},
	{0x1000B400, 0x1000BFFF, "toIPU_reserved"},   {0x1000C000, 0x1000C3FF, "SIF0dma_reserved"},
	{0x1000C400, 0x1000C7FF, "SIF1dma_reserved"}, {0x1000C800, 0x1000CFFF, "SIF2dma_reserved"},
	{0x1000D000, 0x1000D3FF, "fromSPR_reserved"}, {0x1000D400, 0x1000DFFF, "toSPR_reserved"},
	{0x1000E000, 0x1000EFFF, "DMAC_reserved"},    {0x1000F000, 0x1000F0FF, "INTC_reserved"},
	{0x1000F100, 0x1000F1FF, "SIO_reserved"},     {0x1000F200, 0x1000F3FF, "SBUS_reserved"},
	{0x1000F400, 0x1000F4FF, "MCH_reserved"},     {0x1000F500, 0x1000F5FF, "DMACext_reserved"},
};
} // namespace

// The result points to a string constant, so the caller may keep it and must not free it. For
// example 0x1000F100 gives SIO_LCR, 0x1000F1A0 gives SIO_reserved, and in the IPU FIFO page
// 0x10007010 gives IPUin_FIFO while 0x10007020 gives IPUout_FIFO.
const char* eeHwRegisterName(u32 address)
{
	// Finds the first row whose address is not below the one asked for: 0x10002004 lands on the
	// row of 0x10002010, which is why equality is still tested afterwards.
	const auto named = std::lower_bound(std::begin(Names), std::end(Names), address,
										[](const RegisterName& r, u32 a) { return r.address < a; });
	// The end test must come first: an address above the last row, 0x1000F590, yields the end
	// iterator, which may not be dereferenced.
	if (named != std::end(Names) && named->address == address)
		return named->name;
	// The IPU FIFO page: address bit 4 chooses the port.
	if ((address & 0xfffff000u) == 0x10007000)
		return (address & 0x10) ? "IPUin_FIFO" : "IPUout_FIFO";
	// Reached by reserved addresses and by addresses that are not the start of a register.
	// 0x10002004, for instance, ends up as IPU_reserved.
	for (const RegionName& region : Regions)
		if (address >= region.first && address <= region.last)
			return region.name;
	// Callers have to expect null, for instance for 0x1000F600 or anything below 0x10000000.
	return nullptr;
}
