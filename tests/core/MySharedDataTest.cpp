#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/MySharedData.h"

TEST (MySharedData, OneInstanceWhileHeld)
{
    auto a = getSharedData();
    auto b = getSharedData();
    EXPECT_EQ (a.get(), b.get());
}
