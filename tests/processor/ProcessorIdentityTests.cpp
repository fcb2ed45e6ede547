#include "processor/LumettaProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorIdentity, NameProgramsAndTail)
{
    LumettaProcessor processor;
    EXPECT_EQ (processor.getName(), "Lumetta");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.01);
}
