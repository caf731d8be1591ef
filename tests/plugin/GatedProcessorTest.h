// A fixture holding one processor whose calibrations wait at the gate, so no calibration
// result lands while a test looks; the gate opens before the processor goes.
#pragma once

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

class GatedProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::gate().reset();
        processor = std::make_unique<test::GatedProcessor>();
    }

    void TearDown() override
    {
        test::gate().openAll();
        processor.reset();
    }

    test::GatedProcessor& p() { return *processor; }

    std::unique_ptr<test::GatedProcessor> processor;
};
