// Declaration texts: names, parameters and results, "as" in any case.
#include <gtest/gtest.h>

#include "host/host.h"

namespace {

using host::Parameter;
using host::ValueType;

// The tests feed texts to parseDeclaration and parseTypeName and need no host. A case pairs a
// declaration with the outcome expected of it. Where ok is false only the return value is
// compared, so the name, parameters and result of such a row have no effect.
struct DeclarationCase {
    const char* text;
    bool ok;
    const char* name;
    std::vector<Parameter> parameters;
    ValueType result;
};

TEST(Declaration, ParsesNamesParametersAndResults) {
    // Accepted rows show that empty parentheses equal none at all, that a result may follow a bare
    // name, and that blanks around names, commas and parentheses do not matter. Rejected rows
    // cover a leading digit, stray commas, a missing or unfinished "as", an unknown type,
    // unbalanced parentheses and trailing text.
    const DeclarationCase cases[] = {
        {"Run", true, "Run", {}, ValueType::None},
        {"NextFrame()", true, "NextFrame", {}, ValueType::None},
        {"KeyTest(KeyCode as Integer) as Boolean", true, "KeyTest", {{"KeyCode", ValueType::Integer}},
         ValueType::Boolean},
        {"NewSprite(Image as Picture, X as Integer, Y as Integer) as Sprite", true, "NewSprite",
         {{"Image", ValueType::Picture}, {"X", ValueType::Integer}, {"Y", ValueType::Integer}}, ValueType::Sprite},
        {"PaintTile(g As Graphics, xpos As Integer, ypos as Integer)", true, "PaintTile",
         {{"g", ValueType::Graphics}, {"xpos", ValueType::Integer}, {"ypos", ValueType::Integer}}, ValueType::None},
        {"Collision(s1 as Sprite, s2 as Sprite)", true, "Collision",
         {{"s1", ValueType::Sprite}, {"s2", ValueType::Sprite}}, ValueType::None},
        {"  Spaced ( a  AS  integer ,b aS PICTURE )  As  boolean  ", true, "Spaced",
         {{"a", ValueType::Integer}, {"b", ValueType::Picture}}, ValueType::Boolean},
        {"Count as Integer", true, "Count", {}, ValueType::Integer},
        {"Get_2() as Object", true, "Get_2", {}, ValueType::Object},
        {"Flag(on as Boolean)", true, "Flag", {{"on", ValueType::Boolean}}, ValueType::None},
        // Unreadable texts.
        {"", false, "", {}, ValueType::None},
        {"   ", false, "", {}, ValueType::None},
        {"(a as Integer)", false, "", {}, ValueType::None},
        {"2Fast", false, "", {}, ValueType::None},
        {"F(a)", false, "F", {}, ValueType::None},
        {"F(a as)", false, "F", {}, ValueType::None},
        {"F(a as Float)", false, "F", {}, ValueType::None},
        {"F(a Integer)", false, "F", {}, ValueType::None},
        {"F(a as Integer", false, "F", {}, ValueType::None},
        {"F(a as Integer,)", false, "F", {}, ValueType::None},
        {"F(, a as Integer)", false, "F", {}, ValueType::None},
        {"F() as", false, "F", {}, ValueType::None},
        {"F() Integer", false, "F", {}, ValueType::None},
        {"F() as Integer extra", false, "F", {}, ValueType::None},
        {"F() as Nothing", false, "F", {}, ValueType::None},
        {"F asInteger", false, "F", {}, ValueType::None},
        {"F(a as Integer))", false, "F", {}, ValueType::None},
    };
    for (const DeclarationCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The outputs start out filled, so a parser that appends or leaves them untouched is
        // caught: "Run" must end with no parameters although the vector begins with one.
        std::string name = "junk";
        std::vector<Parameter> parameters = {{"junk", ValueType::Object}};
        ValueType result = ValueType::Graphics;
        const bool ok = host::parseDeclaration(c.text, name, parameters, result);
        ASSERT_EQ(ok, c.ok);
        // After a refusal the outputs are not looked at, so nothing here fixes what they hold.
        if (!ok) continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(result, c.result);
        // The sizes must agree before the loop indexes both vectors with the same i.
        ASSERT_EQ(parameters.size(), c.parameters.size());
        for (size_t i = 0; i < parameters.size(); ++i) {
            EXPECT_EQ(parameters[i].name, c.parameters[i].name);
            EXPECT_EQ(parameters[i].type, c.parameters[i].type);
        }
    }
}

TEST(Declaration, TypeNamesReadInAnyCaseAndPrintAsRegistered) {
    // None doubles as the answer for an unknown name. "Integer " fails because parseTypeName does
    // not trim, whereas parseDeclaration accepts blanks after a type, as in its "Spaced" row.
    const std::pair<const char*, ValueType> cases[] = {
        {"Integer", ValueType::Integer}, {"INTEGER", ValueType::Integer}, {"boolean", ValueType::Boolean},
        {"Picture", ValueType::Picture}, {"sprite", ValueType::Sprite},   {"Graphics", ValueType::Graphics},
        {"Object", ValueType::Object},   {"Float", ValueType::None},      {"", ValueType::None},
        {"Integer ", ValueType::None},
    };
    // The quotes make an empty text or a trailing blank visible in a failure message.
    for (auto [text, type] : cases) EXPECT_EQ(host::parseTypeName(text), type) << '"' << text << '"';
    // The names are compared as C strings, by their characters and not by their addresses.
    EXPECT_STREQ(host::valueTypeName(ValueType::Picture), "Picture");
    EXPECT_STREQ(host::valueTypeName(ValueType::Boolean), "Boolean");
    EXPECT_STREQ(host::valueTypeName(ValueType::None), "None");
}

}  // namespace
