/*
 * Searches the two variable slots in order, passing over a slot whose type matches but whose
 * payload was not loaded.
 */
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <initializer_list>

const DataBlockRef* FindInputBlock(const SystemInputData& input, uint16_t type)
{
    for (const DataBlockRef* block : {&input.thirdBlock, &input.fourthBlock})
        if (block->blockType == type && block->data && block->byteSize > 0)
            return block;
    return nullptr;
}
