#include "ParameterFixtures.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

using Slots = SlotsFixture;

TEST (SlotParameter, EmptySlotIsAContinuousParameterNamedAfterItsNumber)
{
    Slots slots;
    auto& slot = slots[4];

    EXPECT_EQ (slot.getParameterID(), "slot-5");
    EXPECT_EQ (slot.getName (100), "Slot 5");
    EXPECT_EQ (slot.getName (3), "Slo");
    EXPECT_EQ (slot.getText (0.5f, 0), "0.50");
    EXPECT_FLOAT_EQ (slot.getValueForText ("0.25"), 0.25f);
    EXPECT_FLOAT_EQ (slot.getValueForText ("7"), 1.0f);
    EXPECT_EQ (slot.getNumSteps(), 2147483647);
    EXPECT_FALSE (slot.isDiscrete());
    EXPECT_EQ (slot.getDefaultValue(), 0.0f);
    EXPECT_EQ (slot.getLabel(), "");
    EXPECT_EQ (slot.getNormalisableRange().start, 0.0f);
    EXPECT_EQ (slot.getNormalisableRange().end, 1.0f);

    slot.setValue (0.3f);
    EXPECT_FLOAT_EQ (slot.getValue(), 0.3f);
    slot.setValue (4.0f);
    EXPECT_FLOAT_EQ (slot.getValue(), 1.0f);
}

TEST (SlotParameter, AssignedSlotShowsItsParameter)
{
    Slots slots;
    auto wave = ccParam ("Osc 1", "Wave", 20, 0, 127, 64);
    wave.usage = { { 2, "saw", false, 0 }, { 10, "Noise band", true, 20 } };
    slots.registry.replaceConfig (configOf ({ wave }, { wave.paramId() }));
    auto& slot = slots[0];

    EXPECT_EQ (slot.getName (0), "Wave");
    EXPECT_EQ (slot.getNumSteps(), 128);
    EXPECT_TRUE (slot.isDiscrete());
    EXPECT_FLOAT_EQ (slot.getDefaultValue(), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (slot.getRealValue(), 64.0f) << "refreshed to the default";
    EXPECT_FLOAT_EQ (slot.getValue(), 64.0f / 127.0f);

    EXPECT_FLOAT_EQ (slot.getValueForText ("64"), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (slot.getValueForText ("-"), 0.0f);
    EXPECT_FLOAT_EQ (slot.getValueForText (""), 0.0f);
    EXPECT_FLOAT_EQ (slot.getValueForText ("500"), 1.0f);
    EXPECT_FLOAT_EQ (slot.getValueForText ("12-3"), 12.0f / 127.0f);
    EXPECT_FLOAT_EQ (slot.getValueForText ("99999999999999999999"), 1.0f);
    EXPECT_FLOAT_EQ (slot.getValueForText ("Saw"), 2.0f / 127.0f);
    EXPECT_FLOAT_EQ (slot.getValueForText ("noise BAND"), 10.0f / 127.0f) << "range entries count here";
    EXPECT_FLOAT_EQ (slot.getValueForText ("wobble"), 0.0f);

    EXPECT_EQ (slot.getText (2.0f / 127.0f, 0), "saw");
    EXPECT_EQ (slot.getText (1.0f, 0), "127");
    EXPECT_EQ (slot.getText (1.0f, 2), "12");
    EXPECT_EQ (slot.getText (63.5f / 127.0f, 0), "64") << "halves to even";

    slot.setValue (0.5f);
    EXPECT_FLOAT_EQ (slot.getRealValue(), 63.5f) << "not snapped";
}

TEST (SlotParameter, StepsOfNarrowRanges)
{
    struct Case { int minValue, maxValue, steps; };
    const Case cases[] = { { 0, 1, 2 }, { 5, 5, 2 }, { -64, 63, 128 }, { 0, 16383, 16384 } };

    for (const auto& c : cases)
    {
        Slots slots;
        auto def = ccParam ("S", "P", 1, c.minValue, c.maxValue, c.minValue);
        slots.registry.replaceConfig (configOf ({ def }, { def.paramId() }));
        EXPECT_EQ (slots[0].getNumSteps(), c.steps) << c.minValue << ".." << c.maxValue;
    }
}

TEST (SlotParameter, RangeWithoutWidthStaysDefinedInsideZeroToOne)
{
    Slots slots;
    auto def = ccParam ("S", "Fixed", 1, 5, 5, 9);
    slots.registry.replaceConfig (configOf ({ def }, { def.paramId() }));
    auto& slot = slots[0];

    for (auto v : { 0.0f, 0.5f, 1.0f })
    {
        slot.setValue (v);
        EXPECT_EQ (slot.getValue(), 0.0f);
        EXPECT_EQ (slot.getText (v, 0), "5");
    }

    EXPECT_EQ (slot.getDefaultValue(), 0.0f);
    EXPECT_TRUE (std::isfinite (slot.getValueForText ("5")));
}

TEST (SlotParameter, ReloadReplacesWhatTheSlotShowsNotTheObject)
{
    Slots slots;
    auto* before = &slots[0];
    auto a = ccParam ("S", "Cutoff", 74, 0, 127, 100);
    slots.registry.replaceConfig (configOf ({ a }, { a.paramId() }));
    EXPECT_EQ (slots[0].getName (0), "Cutoff");

    slots.registry.replaceConfig ({});
    EXPECT_EQ (&slots[0], before);
    EXPECT_EQ (slots[0].getName (0), "Slot 1");
    EXPECT_EQ (slots[0].getRealValue(), 0.0f);
}
