// The one table of event kinds and action types, and the typed fields an
// event reads from what a script or a recorder wrote.
#include "Event/ScriptEvent.h"
#include "input/ActionType.h"
#include "script/EventFields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace reprisa;

TEST(ActionTable, EveryNameReadsBackToItsTypeWithinItsKindOnly) {
    std::set<std::string_view> names;
    for (const EventKind kind : kEventKinds) {
        EXPECT_EQ(event_kind_of(event_kind_name(kind)), kind);
        EXPECT_TRUE(names.insert(event_kind_name(kind)).second) << event_kind_name(kind);
    }
    for (const ActionType type : kActionTypes) {
        const ActionInfo info = action_info(type);
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        for (const EventKind kind : kEventKinds) {
            EXPECT_EQ(action_type_of(kind, info.name), kind == info.kind ? std::optional(type) : std::nullopt)
                << info.name << " in " << event_kind_name(kind);
        }
        // Every button action is found again by its button and direction.
        if (info.button != ActionButton::none) {
            EXPECT_EQ(button_action(info.button, info.press == ActionPress::down), type) << info.name;
        }
    }
    EXPECT_EQ(kActionTypes.size(), 16u);
    // Compared exactly: case and other spellings name nothing.
    EXPECT_EQ(event_kind_of(std::string_view("em")), std::nullopt);
    EXPECT_EQ(action_type_of(EventKind::key, std::string_view("Key Down")), std::nullopt);
    EXPECT_EQ(action_type_of(EventKind::key, Json(1)), std::nullopt);
    EXPECT_EQ(button_action(ActionButton::none, true), std::nullopt);
}

TEST(TypedEvent, ReadsTheFieldsOfItsKind) {
    const auto event = [](const char* rest) {
        return ScriptEvent(Json::parse(std::string(R"({"delay": 7, "event_type": )") + rest + "}"));
    };
    using Form = Coordinate::Form;

    const ScriptEvent fractions = event(R"("EM", "action_type": "mouse left down", "action": ["0.5%abc", "0.25%"])");
    EXPECT_EQ(fractions.kind, EventKind::mouse);
    EXPECT_EQ(fractions.act, ActionType::mouse_left_down);
    EXPECT_EQ(fractions.delay_ms, 7.0);
    EXPECT_EQ(fractions.position.fault, Position::Fault::none);
    EXPECT_EQ(fractions.position.x.form, Form::fraction);
    EXPECT_DOUBLE_EQ(fractions.position.x.fraction, 0.5);
    EXPECT_DOUBLE_EQ(fractions.position.y.fraction, 0.25);

    const ScriptEvent mixed = event(R"("EM", "action_type": "mouse move", "action": [960, 0.5])");
    EXPECT_EQ(mixed.position.x.form, Form::pixels);
    EXPECT_EQ(mixed.position.x.pixels, 960);
    EXPECT_EQ(mixed.position.y.form, Form::fraction);
    EXPECT_TRUE(event(R"("EM", "action_type": "mouse move", "action": [-1, -1])").position.stays);
    EXPECT_EQ(event(R"("EM", "action_type": "mouse move", "action": [960, "0.5%"])").position.y.form, Form::invalid);
    EXPECT_EQ(event(R"("EM", "action_type": "mouse move", "action": [0.5, 0.5])").position.fault,
              Position::Fault::x_no_fraction);
    EXPECT_EQ(event(R"("EM", "action_type": "mouse move", "action": [1, 2, 3])").position.fault,
              Position::Fault::not_two);
    // 2^64 - 1 is no -1: a pixel far off any screen.
    const ScriptEvent far = event(R"("EM", "action_type": "mouse move", "action": [18446744073709551615, -1])");
    EXPECT_FALSE(far.position.stays);
    EXPECT_EQ(far.position.x.pixels, INT64_MAX);

    const ScriptEvent key = event(R"("EK", "action_type": "key up", "action": [65, "A", 1])");
    EXPECT_EQ(key.act, ActionType::key_up);
    EXPECT_TRUE(key.key.three);
    EXPECT_EQ(key.key.code, 65);
    EXPECT_EQ(key.key.name, "A");
    EXPECT_TRUE(key.key.extended);
    const ScriptEvent unnamed = event(R"("EK", "action_type": "key down", "action": [null, 5, 0])");
    EXPECT_EQ(unnamed.key.code, std::nullopt);
    EXPECT_EQ(unnamed.key.name, std::nullopt);
    EXPECT_FALSE(unnamed.key.extended);

    EXPECT_EQ(event(R"("EX", "action_type": "input", "action": "hi")").text, "hi");
    EXPECT_EQ(event(R"("EX", "action_type": "input", "action": 5)").text, std::nullopt);

    // A name of another kind, or a kind in lower case, is no action.
    EXPECT_EQ(event(R"("EM", "action_type": "key down", "action": [1, 2])").act, std::nullopt);
    const ScriptEvent lower = event(R"("em", "action_type": "mouse move", "action": [1, 2])");
    EXPECT_EQ(lower.kind, std::nullopt);
    EXPECT_EQ(lower.act, std::nullopt);
    const ScriptEvent negative(
        Json::parse(R"({"delay": -1, "event_type": "EK", "action_type": "key up", "action": [65, "a", 0]})"));
    EXPECT_EQ(negative.delay_ms, std::nullopt);
}

TEST(TypedEvent, ARecordersEventWritesTheTablesNamesAndFollowsItsSetters) {
    ScriptEvent recorded(250, ActionType::mouse_wheel_down, Json::array({0.5, 0.25}));
    EXPECT_EQ(recorded.delay, 250);
    EXPECT_EQ(recorded.event_type, "EM");
    EXPECT_EQ(recorded.action_type, "mouse wheel down");
    EXPECT_EQ(recorded.kind, EventKind::mouse);
    recorded.set_action(Json::array({"0.5%", "0.25%"}));
    EXPECT_EQ(recorded.position.fault, Position::Fault::none);
    EXPECT_DOUBLE_EQ(recorded.position.y.fraction, 0.25);
    recorded.set_delay(-3);
    EXPECT_EQ(recorded.delay, -3);
    EXPECT_EQ(recorded.delay_ms, std::nullopt) << "a clock set back gives no wait";

    const ScriptEvent key(0, ActionType::key_down, Json::array({Json(), "f9", 0}));
    EXPECT_EQ(key.to_string(), "key f9 down after 0ms");
    EXPECT_EQ(key.key.name, "f9");
}
