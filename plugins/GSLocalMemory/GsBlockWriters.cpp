#include "GsMemoryLayout.h"

const BlockWriterTable AlignedBlockWriters = {};
const BlockWriterTable UnalignedBlockWriters = {};
const std::array<TransferHostLocalFn, 64> TransferHostLocalTable = {};
