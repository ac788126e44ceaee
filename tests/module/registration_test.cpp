// What the module registers, read back through the host byte by byte.
#include <cstddef>
#include <cstring>
#include <string>

#include "tests/support/module_fixture.h"

namespace {

using host::ValueType;

// One expected entry of a property table, compared field by field with the record at the same
// index. Order is therefore pinned as well: swapping two properties fails even when each is still
// correct. directGet and directSet are separate because a property can be read straight from the
// instance data yet written through a routine, as Priority and Image are.
struct PropertyRow {
    const char* group;  // null for none
    const char* name;
    const char* type;
    int32_t flags;
    bool directGet, directSet;
    int32_t param;  // direct access: the field's offset; routines: the selector
};

class Registration : public ModuleTest {};

const ClassDefinition& spriteRecord(host::Host& h) { return *h.classRecord("Sprite"); }
const ControlDefinition& surfaceRecord(host::Host& h) { return *h.controlRecord("SpriteSurface"); }

// The counts are asserted equal first because the loop indexes both arrays with the same i. A
// failed ASSERT returns from this helper only, so the calling test goes on with its own checks.
void expectProperties(const PropertyRecord* records, int count, const std::vector<PropertyRow>& rows) {
    ASSERT_EQ(count, static_cast<int>(rows.size()));
    for (int i = 0; i < count; ++i) {
        const PropertyRecord& r = records[i];
        const PropertyRow& row = rows[i];
        SCOPED_TRACE(row.name);
        // A row without a group demands a null pointer in the record; an empty string would fail.
        if (row.group == nullptr) {
            EXPECT_EQ(r.group, nullptr);
        } else {
            ASSERT_NE(r.group, nullptr);
            EXPECT_STREQ(r.group, row.group);
        }
        EXPECT_STREQ(r.name, row.name);
        EXPECT_STREQ(r.type, row.type);
        EXPECT_EQ(r.flags, row.flags);
        // isDirectAccess judges the value stored in the getter or setter field, and the two checks
        // after these require that value to be non-null for direct access and routines alike. A
        // null field never stands for direct access.
        EXPECT_EQ(isDirectAccess(r.getter), row.directGet);
        EXPECT_EQ(isDirectAccess(r.setter), row.directSet);
        EXPECT_NE(r.getter, nullptr);
        EXPECT_NE(r.setter, nullptr);
        EXPECT_EQ(r.param, row.param);
        // The OR is 0 only when all three words are 0, so one comparison covers them: 0 | 4 | 0
        // gives 4 and fails.
        EXPECT_EQ(r.reserved[0] | r.reserved[1] | r.reserved[2], 0);
    }
}

TEST_F(Registration, AnnouncesVersionFiveAndRegistersTheClassBeforeTheControl) {
    EXPECT_EQ(host().announcedVersion(), 5);
    const auto& types = host().types();
    // Asserted before the entries are indexed below.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].name, "Sprite");
    EXPECT_FALSE(types[0].isControl);
    EXPECT_EQ(types[1].name, "SpriteSurface");
    EXPECT_TRUE(types[1].isControl);
}

TEST_F(Registration, SpriteClassDefinition) {
    const ClassDefinition& c = spriteRecord(host());
    EXPECT_EQ(c.version, 5);
    EXPECT_STREQ(c.name, "Sprite");
    EXPECT_EQ(c.reserved0, nullptr);
    // Tied to the struct itself, so adding a field to SpriteState needs no change here, while a
    // hard-coded size in the module would fail.
    EXPECT_EQ(c.dataSize, static_cast<int32_t>(sizeof(SpriteState)));
    EXPECT_NE(c.instanceOffset, 0) << "written by the host";
    EXPECT_NE(c.constructor, nullptr);
    EXPECT_EQ(c.reservedRoutine, nullptr);
    EXPECT_EQ(c.propertyCount, 7);
    EXPECT_EQ(c.methodCount, 1);
    for (int32_t word : c.reserved) EXPECT_EQ(word, 0);
    ASSERT_NE(c.methods, nullptr);
    EXPECT_STREQ(c.methods[0].declaration, "Close");
    EXPECT_EQ(c.methods[0].reserved, 0);
    EXPECT_NE(c.methods[0].routine, nullptr);
}

TEST_F(Registration, SpriteProperties) {
    const ClassDefinition& c = spriteRecord(host());
    // Group, Priority and Image are read in place but set through a routine, Y and X are direct
    // both ways, and ScreenY and ScreenX use routines both ways. The last two both carry selector
    // 0, so param cannot tell them apart and their routines have to differ. Using offsetof keeps
    // the rows right when fields of SpriteState move.
    expectProperties(c.properties, c.propertyCount,
                     {
                         {nullptr, "Group", "Integer", 0, true, false, int32_t(offsetof(SpriteState, Group))},
                         {nullptr, "Priority", "Integer", 0, true, false, int32_t(offsetof(SpriteState, Priority))},
                         {nullptr, "Image", "Picture", 0, true, false, int32_t(offsetof(SpriteState, Image))},
                         {nullptr, "Y", "Integer", 0, true, true, int32_t(offsetof(SpriteState, Y))},
                         {nullptr, "X", "Integer", 0, true, true, int32_t(offsetof(SpriteState, X))},
                         {nullptr, "ScreenY", "Integer", 0, false, false, 0},
                         {nullptr, "ScreenX", "Integer", 0, false, false, 0},
                     });
    // ScreenX and ScreenY have routines of their own.
    EXPECT_NE(c.properties[5].getter, c.properties[6].getter);
    EXPECT_NE(c.properties[5].setter, c.properties[6].setter);
}

TEST_F(Registration, SurfaceControlDefinition) {
    const ControlDefinition& c = surfaceRecord(host());
    EXPECT_EQ(c.version, 5);
    EXPECT_STREQ(c.name, "SpriteSurface");
    EXPECT_EQ(c.dataSize, static_cast<int32_t>(sizeof(SurfaceState)));
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.toolbarPicture, 188);
    EXPECT_EQ(c.toolbarDownPicture, 189);
    EXPECT_EQ(c.defaultWidth, 256);
    EXPECT_EQ(c.defaultHeight, 192);
    EXPECT_EQ(c.propertyCount, 11);
    EXPECT_EQ(c.methodCount, 9);
    EXPECT_EQ(c.eventCount, 3);
    EXPECT_NE(c.instanceOffset, 0) << "written by the host";
    for (int32_t word : c.reserved) EXPECT_EQ(word, 0);
    ASSERT_NE(c.behaviour, nullptr);
    for (int slot = 0; slot < kBehaviourSlots; ++slot) {
        // Comparing "is non-null" with filled checks both directions: a routine in slot 1 fails
        // just as a missing one in slot 2 does.
        const bool filled = slot == 0 || slot == 2 || slot == 9 || slot == 10;
        EXPECT_EQ(c.behaviour->slots[slot] != nullptr, filled) << "slot " << slot;
    }
}

TEST_F(Registration, SurfaceProperties) {
    const ControlDefinition& c = surfaceRecord(host());
    // Shared by the ClickToStop and ClickToClose rows, so both names must reach the same field;
    // the two rows differ only in name and flags.
    const int32_t clickByte = int32_t(offsetof(SurfaceState, ClickToStop));
    // For the four bounds properties param is a selector, and table order is not selector order:
    // SurfaceWidth at index 5 carries 2, while SurfaceLeft at index 7 carries 0.
    expectProperties(c.properties, c.propertyCount,
                     {
                         {"Behavior", "FrameSpeed", "Integer", 0, true, true, int32_t(offsetof(SurfaceState, FrameSpeed))},
                         {"Behavior", "ClickToStop", "Boolean", 0, true, true, clickByte},
                         {"Behavior", "ClickToClose", "Boolean", 2, true, true, clickByte},
                         {"Appearance", "Backdrop", "Picture", 0, true, false, int32_t(offsetof(SurfaceState, Backdrop))},
                         {"Appearance", "Depth", "Integer", 0, true, false, int32_t(offsetof(SurfaceState, Depth))},
                         {"Appearance", "SurfaceWidth", "Integer", 0, false, false, 2},
                         {"Appearance", "SurfaceHeight", "Integer", 0, false, false, 3},
                         {"Appearance", "SurfaceLeft", "Integer", 0, false, false, 0},
                         {"Appearance", "SurfaceTop", "Integer", 0, false, false, 1},
                         {nullptr, "ScrollY", "Integer", 2, true, true, int32_t(offsetof(SurfaceState, ScrollY))},
                         {nullptr, "ScrollX", "Integer", 2, true, true, int32_t(offsetof(SurfaceState, ScrollX))},
                     });
    // The four bounds properties share one getter and one setter.
    for (int i = 6; i <= 8; ++i) {
        // Index 5 is SurfaceWidth, the yardstick for SurfaceHeight, SurfaceLeft and SurfaceTop at
        // 6 to 8.
        EXPECT_EQ(c.properties[i].getter, c.properties[5].getter);
        EXPECT_EQ(c.properties[i].setter, c.properties[5].setter);
    }
}

TEST_F(Registration, SurfaceMethodsAndEvents) {
    const ControlDefinition& c = surfaceRecord(host());
    const char* declarations[] = {
        "Run",
        "Close",
        "Stop",
        "NewSprite(Image as Picture, X as Integer, Y as Integer) as Sprite",
        "Attach(s as Sprite)",
        "KeyTest(KeyCode as Integer) as Boolean",
        "Scroll(dx as Integer, dy as Integer)",
        "Update",
        "PaintTile(XPos as Integer, YPos as Integer)",
    };
    // The bound must match both the declarations array and the methodCount that
    // SurfaceControlDefinition expects; a new method changes all three.
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(c.methods[i].declaration, declarations[i]);
        EXPECT_EQ(c.methods[i].reserved, 0);
        EXPECT_NE(c.methods[i].routine, nullptr);
    }
    EXPECT_EQ(c.methods[1].routine, c.methods[2].routine) << "Close and Stop run the same routine";
    // The others are compared with entry 1 only. This shows that none of them is the closing
    // routine, not that they all differ from one another.
    for (int i = 0; i < 9; ++i) {
        if (i != 1 && i != 2) {
            EXPECT_NE(c.methods[i].routine, c.methods[1].routine) << declarations[i];
        }
    }

    // Compared to the letter, so the mixed "As" and "as" in these texts counts too.
    const char* events[] = {
        "PaintTile(g As Graphics, xpos As Integer, ypos as Integer)",
        "NextFrame()",
        "Collision(s1 as Sprite, s2 as Sprite)",
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(c.events[i].declaration, events[i]);
        EXPECT_NE(c.events[i].eventToken, 0) << "written by the host";
    }
}

TEST_F(Registration, HostParsesTheDeclarations) {
    const host::TypeInfo* surface = host().type("SpriteSurface");
    ASSERT_NE(surface, nullptr);
    const host::MethodInfo* newSprite = surface->method("NewSprite");
    ASSERT_NE(newSprite, nullptr);
    ASSERT_EQ(newSprite->parameters.size(), 3u);
    EXPECT_EQ(newSprite->parameters[0].type, ValueType::Picture);
    EXPECT_EQ(newSprite->parameters[1].type, ValueType::Integer);
    EXPECT_EQ(newSprite->result, ValueType::Sprite);
    // PaintTile is also the name of a method with two parameters. The event adds the Graphics
    // argument in front, so finding three parameters shows that the event was looked up and not
    // the method.
    const host::EventInfo* paintTile = surface->event("PaintTile");
    ASSERT_NE(paintTile, nullptr);
    ASSERT_EQ(paintTile->parameters.size(), 3u);
    EXPECT_EQ(paintTile->parameters[0].type, ValueType::Graphics);
    EXPECT_EQ(surface->method("KeyTest")->result, ValueType::Boolean);
}

TEST_F(Registration, SpriteXAndYAreReachedDirectlyInTheInstanceData) {
    HostRef s = host().newInstance("Sprite");
    ASSERT_NE(s, nullptr);
    host().set(s, "X", host::Value::of(-123456));
    host().set(s, "Y", host::Value::of(777));
    int32_t x, y;
    // Fixes the layout at X in bytes 0 to 3 and Y in bytes 4 to 7 of the instance data. Moving
    // either field breaks this test even though the offsetof rows above would follow the move.
    std::memcpy(&x, host().instanceData(s) + 0, 4);
    std::memcpy(&y, host().instanceData(s) + 4, 4);
    EXPECT_EQ(x, -123456);
    EXPECT_EQ(y, 777);
    // The opposite direction: a value stored in the struct is what the host reads back, with no
    // copy in between.
    sprite(s)->X = 42;
    EXPECT_EQ(host().get(s, "X").integer, 42);
    host().unlock(s);
}

// Without PluginRegisterClass the class registration is skipped; the control still comes.
class RegistrationWithoutClassService : public ModuleTest {
protected:
    RegistrationWithoutClassService() : ModuleTest(host::HostOptions{"", true, {"PluginRegisterClass"}}) {}
};

TEST_F(RegistrationWithoutClassService, SkipsTheClass) {
    // The control now sits at index 0, where the class stood before, and the version is still
    // announced, so neither depends on the class service.
    ASSERT_EQ(host().types().size(), 1u);
    EXPECT_EQ(host().types()[0].name, "SpriteSurface");
    EXPECT_EQ(host().announcedVersion(), 5);
}

}  // namespace
